/*
 * Moves a finished clip from its part name to the draft's clip name, both inside one held folder.
 */
#include "report/ClipStaging.h"

#include "base/Failure.h"
#include "base/Files.h"
#include "base/HeldFolder.h"
#include "base/NativeName.h"
#include "report/DraftFile.h"

namespace kv {

// Only a reference to the folder is kept, so the folder must outlive this object.
ClipStaging::ClipStaging(const HeldFolder &folder, QByteArrayView reportName)
    : m_folder(folder), m_part(DraftFile::clipPartNameFor(reportName)), m_staged(DraftFile::clipNameFor(reportName))
{
}

QString ClipStaging::partPath() const
{
    return m_folder.filePath(NativeName::decode(m_part));
}

void ClipStaging::discardPart() const
{
    (void)Files::remove(m_folder.fd(), m_part.constData());
}

void ClipStaging::take() const
{
    if (const int err = Files::rename(m_folder.fd(), m_part.constData(), m_staged.constData())) {
        // The part goes before the throw, so a failed rename leaves no stray file.
        discardPart();
        throw Failure(QStringLiteral("Клип не сохранён: ") + systemErrorText(err));
    }
    (void)Files::syncFolder(m_folder.fd());
}

} // namespace kv
