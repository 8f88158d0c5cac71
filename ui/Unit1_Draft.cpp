#include "ui/Unit1.h"

#include "picture/ImagePicture.h"
#include "report/DraftFile.h"
#include "report/DraftKeeper.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <exception>
#include <utility>

namespace {

QByteArray reportName(const kv::ReportFile &report)
{
    return QFile::encodeName(QFileInfo(report.path()).fileName());
}

} // namespace

void TForm1::connectDraft()
{
    connect(opisanie, &QPlainTextEdit::textChanged, this, [this] { noteDraft(); });
    connect(stepen, &QComboBox::currentIndexChanged, this, [this] { noteDraft(); });
}

// The keeper writes nothing before the first change, so a draft left by an earlier run stays
// on disk for restoreDraft() until the tester changes the bug.
void TForm1::startDraft()
{
    stopDraft();
    if (m_report.folder())
        m_draft = std::make_shared<kv::DraftKeeper>(m_report.folder(), reportName(m_report),
                                                    draftInterval);
}

// Called before the screen is cleared for another list, so that clearing it is no change of
// the former list's bug.
void TForm1::stopDraft()
{
    m_draft.reset();
    m_draftPicture.reset();
}

// The picture goes over once per picture; the keeper's thread waits for its PNG bytes, never this one.
void TForm1::noteDraft()
{
    if (!m_draft)
        return;
    const std::shared_ptr<kv::ImagePicture> picture = draftPicture();
    if (picture != m_draftPicture.lock()) {
        m_draftPicture = picture;
        kv::DraftKeeper::PictureEncoder encoder;
        // The bytes the bug will be saved with, already being encoded since the picture came.
        if (picture)
            encoder = [picture = std::shared_ptr<const kv::ImagePicture>(picture)] { return picture->png(); };
        m_draft->keepPicture(std::move(encoder));
    }
    kv::BugDraft draft;
    draft.listNumber = m_listNumber;
    draft.ordinal = Tag;
    draft.severity = stepen->currentIndex();
    draft.description = opisanie->document()->toRawText();
    draft.screenshotPath = shotpath;
    m_draft->keep(std::move(draft));
}

void TForm1::clearDraft()
{
    if (!m_draft)
        return;
    m_draft->clear();
    m_draftPicture.reset();
}

// The keeper is held off while the fields are set one by one, and then gets the whole bug, so
// no half-restored state is ever written over the draft.
bool TForm1::restoreDraft()
{
    if (!m_report.folder())
        return false;
    const int folder = m_report.folder()->fd();
    const std::optional<kv::BugDraft> draft = kv::DraftFile::read(folder, reportName(m_report));
    if (!draft || draft->listNumber != m_listNumber || draft->ordinal != Tag)
        return false;

    const std::shared_ptr<kv::DraftKeeper> keeper = std::exchange(m_draft, nullptr);
    opisanie->setPlainText(draft->description);
    stepen->setCurrentIndex(draft->severity);
    if (!draft->pictureChecksum.isEmpty()) {
        const std::optional<QByteArray> png
            = kv::DraftFile::readPicture(folder, reportName(m_report), draft->pictureChecksum);
        const QImage image = png ? QImage::fromData(*png, "PNG") : QImage();
        if (!image.isNull()) {
            takePastedScreenshot(image);
            if (keeper) {
                m_draftPicture = m_pasted;
                keeper->keepPicture([bytes = *png] { return bytes; });
            }
        }
    } else if (!draft->screenshotPath.isEmpty()) {
        try {
            takeScreenshot(draft->screenshotPath);
            OpenPictureDialog1->confirm(draft->screenshotPath);
        } catch (const std::exception &) {
        }
    }
    m_draft = keeper;
    noteDraft();
    return true;
}
