/*
 * Opens a bug's files from the report folder and proves by size and checksum that they are still
 * the ones the bug was saved with. describe() makes that record when a bug is saved; the
 * constructor later opens the files named in such records and compares them. A file that passes
 * gets an entry in m_files, whose raw device pointer is owned by m_opened; one that fails leaves
 * only a note. describe() throws on a bad file, while the constructor skips it and carries on.
 */
#include "tracker/AttachmentSet.h"

#include "base/Failure.h"
#include "base/FolderFile.h"
#include "base/NativeName.h"

#include <QCryptographicHash>
#include <QMimeDatabase>

namespace kv {

namespace {

// Why `name` cannot go as a file of the folder; empty when it can.
QString refusalText(const FolderFile &file, const QString &name)
{
    const QString what = AttachmentSet::kindOf(name) + u' ' + name;
    switch (file.refusal()) {
    case FolderFile::Refusal::None:
        return {};
    case FolderFile::Refusal::NotBareName:
        return QStringLiteral("%1 «%2» — не файл папки отчёта").arg(AttachmentSet::kindOf(name), name);
    case FolderFile::Refusal::Missing:
        return what + QStringLiteral(" удалён из папки отчёта");
    case FolderFile::Refusal::Link:
        return what + QStringLiteral(" заменён ссылкой на другой файл");
    case FolderFile::Refusal::NotFile:
        return what + QStringLiteral(" — не обычный файл");
    case FolderFile::Refusal::Failed:
        break;
    }
    // Only Failed gets here, by its break; the other refusals have returned their own text. The
    // system's error is added because the refusal alone does not say what went wrong.
    return what + QStringLiteral(" не удалось открыть: ") + systemErrorText(file.error());
}

// The checksum of the whole device, read from its start; empty when it cannot be read.
QByteArray checksumOf(QFile &device)
{
    // An empty file still gives a non-empty checksum, that of no data, so an empty result can
    // stand for a failed read. The atEnd() check keeps a partly read file from passing as whole.
    QCryptographicHash hash(AttachmentSet::checksumAlgorithm);
    if (!device.seek(0) || !hash.addData(&device) || !device.atEnd())
        return {};
    return hash.result().toHex();
}

} // namespace

QString AttachmentSet::kindOf(const QString &name)
{
    return name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive) ? QStringLiteral("клип") : QStringLiteral("снимок");
}

TrackedFile AttachmentSet::describe(int folder, const QString &name)
{
    FolderFile file = FolderFile::open(folder, NativeName::encode(name));
    if (const QString why = refusalText(file, name); !why.isEmpty())
        throw Failure(why);
    QFile device;
    QByteArray checksum;
    // DontCloseHandle leaves the descriptor to `file`, which must outlive the reading. A failed
    // open leaves the checksum empty, so both failures end in the one throw below.
    if (device.open(file.file().get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        checksum = checksumOf(device);
    if (checksum.isEmpty())
        throw Failure(AttachmentSet::kindOf(name) + u' ' + name + QStringLiteral(" не удалось прочитать: ")
                      + device.errorString());
    return {name, file.size(), checksum};
}

AttachmentSet::AttachmentSet(int folder, const QList<TrackedFile> &files)
{
    static const QMimeDatabase mimes;
    m_opened.reserve(size_t(files.size()));
    for (const TrackedFile &wanted : files) {
        FolderFile file = FolderFile::open(folder, NativeName::encode(wanted.name));
        QString why = refusalText(file, wanted.name);
        Opened opened;
        if (why.isEmpty()) {
            // The descriptor moves into `opened`, since `file` dies at the end of this pass while
            // the device must stay readable for the upload.
            opened.descriptor = file.takeFile();
            opened.device = std::make_unique<QFile>();
            // The checks run from cheap to dear: a different size settles the matter before the
            // file is hashed. Hashing leaves the device at its end, hence the last seek.
            if (!opened.device->open(opened.descriptor.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
                || file.size() != wanted.size || checksumOf(*opened.device) != wanted.checksum
                || !opened.device->seek(0))
                why = kindOf(wanted.name) + u' ' + wanted.name + QStringLiteral(" заменён после сохранения");
        }
        if (!why.isEmpty()) {
            m_notes += why + QStringLiteral("; баг отправлен без него");
            continue;
        }
        // The raw pointer stays valid when `opened` is moved into the vector, because the QFile
        // itself lives on the heap.
        m_files += File{wanted.name, mimes.mimeTypeForFile(wanted.name, QMimeDatabase::MatchExtension).name(),
                        wanted.size, opened.device.get()};
        m_opened.push_back(std::move(opened));
    }
}

AttachmentSet::~AttachmentSet() = default;

void AttachmentSet::leaveOut(const File &file, const QString &serverReason)
{
    m_notes += QStringLiteral("%1 %2 не принят трекером (%3); баг отправлен без него")
                   .arg(kindOf(file.name), file.name, serverReason);
    // Matched by device, not by name, since the device pointer is unique to an entry. The QFile
    // stays open in m_opened until the set is destroyed.
    m_files.removeIf([&](const File &f) { return f.device == file.device; });
}

} // namespace kv
