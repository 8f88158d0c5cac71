/*
 * Packs a report page and the pictures it names into a zip archive in the report's own folder.
 * pack() reads the page, checks each picture, and only then creates the new file, fills it through
 * Archive, syncs it and gives it the first free name. A failure on the way is thrown as an
 * exception before a finished name is given, so a half-written archive does not appear under one.
 * libzip reads the added data only when the archive is closed, so the page's bytes and the picture
 * files must stay in place until then.
 */
#include "report/ListPack.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "base/HeldFolder.h"
#include "base/NewFile.h"
#include "report/FileNames.h"
#include "report/PackedPage.h"
#include "report/ReportTarget.h"
#include "report/ZipFileTarget.h"

#include <QFile>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::ListPack {

namespace {

// Far more than a tester keeps of one list; a bound so that a folder full of names cannot keep
// the program searching.
constexpr int lastVariant = 9999;

// Also fills `status`, from the opened file and not from the name, so that the time stored in the
// archive belongs to the bytes that were read.
QByteArray readPage(const HeldFolder &folder, const QByteArray &name, struct stat &status)
{
    const QString shown = folder.filePath(QFile::decodeName(name));
    FileDescriptor file;
    int err = file.openAt(folder.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!err)
        err = file.status(status);
    if (!err)
        err = ReportTarget::kindError(status);
    if (err)
        throw FileOpenError(shown, err);
    QByteArray page;
    // Only a hint: the loop reads until the file ends, so a page that has grown since is still
    // read to its end.
    page.reserve(qsizetype(status.st_size));
    char buffer[64 * 1024];
    for (;;) {
        qsizetype got = 0;
        if (const int readErr = file.read(buffer, sizeof buffer, got))
            throw Failure(QStringLiteral("Cannot read file \"%1\". %2").arg(shown, systemErrorText(readErr)));
        if (got == 0)
            return page;
        page.append(buffer, got);
    }
}

// Only regular files of the folder itself go in: a link could lead anywhere.
void requirePicture(const HeldFolder &folder, const QByteArray &name)
{
    const QString shown = QFile::decodeName(name);
    struct stat status {};
    if (::fstatat(folder.fd(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Saved at once, because the calls that build the message may change errno.
        const int err = errno;
        if (err == ENOENT)
            throw Failure(QStringLiteral("Картинки \"%1\" из баг-листа нет в папке отчёта; "
                                         "архив не создан")
                              .arg(shown));
        throw Failure(QStringLiteral("Картинку \"%1\" из баг-листа не удалось прочитать; архив не создан. %2")
                          .arg(shown, systemErrorText(err)));
    }
    if (S_ISLNK(status.st_mode))
        throw Failure(QStringLiteral("Картинка \"%1\" из баг-листа — ссылка на другой файл, а не файл "
                                     "папки отчёта; архив не создан")
                          .arg(shown));
    if (!S_ISREG(status.st_mode))
        throw Failure(QStringLiteral("Картинка \"%1\" из баг-листа — не файл; архив не создан").arg(shown));
}

// An archive being written; discarded unless closed.
class Archive {
public:
    // A throw from here skips the destructor, so whatever was opened has to be released on the
    // spot.
    Archive(int fd, const QString &shownName) : m_shown(shownName)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *target = ZipFileTarget::create(fd, &error);
        if (target) {
            // On success the archive owns the source and frees it; on failure it still belongs to
            // the caller.
            m_zip = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
            if (!m_zip)
                zip_source_free(target);
        }
        if (!m_zip) {
            // The text is copied before zip_error_fini(), which may free what it points to.
            const QString reason = QString::fromLocal8Bit(zip_error_strerror(&error));
            zip_error_fini(&error);
            throw failure(reason);
        }
        zip_error_fini(&error);
    }
    ~Archive()
    {
        // Drops the changes without writing them. This is reached when adding or closing has
        // thrown.
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    // `bytes` must stay as they are until close().
    void addBytes(const QByteArray &name, const QByteArray &bytes, time_t changed)
    {
        // The last argument, 0, tells libzip not to free the buffer, which stays the caller's.
        zip_source_t *source = zip_source_buffer(m_zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        add(name, source, ZIP_CM_DEFLATE);
        (void)zip_file_set_mtime(m_zip, m_last, changed, 0);
    }

    // Read from the file only while the archive is written, piece by piece.
    void addFile(const QByteArray &name, const QByteArray &path)
    {
        // Start 0 and length -1 take the whole file. STORE puts the bytes in uncompressed.
        add(name, zip_source_file(m_zip, path.constData(), 0, -1), ZIP_CM_STORE);
    }

    void close()
    {
        // A failed zip_close() leaves the archive open, so m_zip is kept for the destructor to
        // discard. After a successful one the handle is gone, and clearing it prevents a second
        // release.
        if (zip_close(m_zip) != 0)
            throw failure(QString::fromLocal8Bit(zip_strerror(m_zip)));
        m_zip = nullptr;
    }

private:
    void add(const QByteArray &name, zip_source_t *source, zip_int32_t method)
    {
        // The archive takes over the source only if this succeeds; otherwise it is freed below.
        // Overwriting is not requested, so a name that is already in the archive is an error.
        zip_int64_t index = source ? zip_file_add(m_zip, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            throw failure(QString::fromLocal8Bit(zip_strerror(m_zip)));
        }
        // Remembered for addBytes(), which sets the time of the entry just added.
        m_last = zip_uint64_t(index);
        if (zip_set_file_compression(m_zip, m_last, method, 0) != 0)
            throw failure(QString::fromLocal8Bit(zip_strerror(m_zip)));
    }

    Failure failure(const QString &reason) const
    {
        return Failure(QStringLiteral("Не удалось упаковать баг-лист в \"%1\". %2").arg(m_shown, reason));
    }

    QString m_shown;
    zip_t *m_zip = nullptr;
    zip_uint64_t m_last = 0;
};

} // namespace

// Game "Chess" and number "12" give "Chess 12.zip"; with a blank game it is "12.zip", and with
// both blank the report's stem is used.
QString archiveName(const QString &game, const QString &number, const QString &reportStem)
{
    QString stem = game.trimmed();
    if (!number.trimmed().isEmpty())
        stem += (stem.isEmpty() ? QString() : QStringLiteral(" ")) + number.trimmed();
    if (stem.isEmpty())
        stem = reportStem;
    return FileNames::derivedName(stem, QStringLiteral(".zip"));
}

QString pack(const HeldFolder &folder, const QByteArray &pageName)
{
    folder.requirePresent();
    struct stat pageStatus {};
    const QByteArray page = readPage(folder, pageName, pageStatus);
    const QString shownPage = QFile::decodeName(pageName);
    const PackedPage facts = PackedPage::read(page, shownPage);
    // Done before the new file is created, so a missing picture costs no work on an archive.
    for (const QByteArray &picture : facts.pictures)
        requirePicture(folder, picture);

    const qsizetype dot = pageName.lastIndexOf('.');
    const QString name = archiveName(facts.game, facts.number,
                                     QFile::decodeName(dot > 0 ? pageName.left(dot) : pageName));
    NewFile file(folder.fd());
    if (const int err = file.create())
        throw FileCreateError(folder.filePath(name), err);
    {
        // The inner block ends the Archive before the file is synced and named. `page` is declared
        // outside it, as its bytes must outlast close().
        Archive archive(file.file().get(), name);
        archive.addBytes(pageName, page, pageStatus.st_mtime);
        // zip_source_file() takes a path and not a folder descriptor, hence the second
        // requirePresent() after the block.
        const QByteArray folderPath = QFile::encodeName(folder.path());
        for (const QByteArray &picture : facts.pictures)
            archive.addFile(picture, folderPath + '/' + picture);
        archive.close();
    }
    // The pictures were read through the folder's path: it must still lead to the folder.
    folder.requirePresent();
    // The content is flushed before the file gets a name, so that a crash does not leave the name
    // on an incomplete archive.
    if (const int err = file.file().sync())
        throw FileCreateError(folder.filePath(name), err);

    // The name is claimed by trying, not by looking first, so another program taking it in between
    // only leads to the next number: "Chess 12.zip", then "Chess 12 (2).zip".
    for (int n = 1; n <= lastVariant; ++n) {
        const QString candidate = n == 1 ? name : FileNames::numberedName(name, n);
        const int err = file.giveName(QFile::encodeName(candidate));
        if (err == EEXIST)
            continue;
        if (err)
            throw FileCreateError(folder.filePath(candidate), err);
        file.discard();
        (void)::fsync(folder.fd());
        return folder.filePath(candidate);
    }
    // Reached only when each of the 9999 names was taken.
    throw FileCreateError(folder.filePath(name), EEXIST);
}

} // namespace kv::ListPack
