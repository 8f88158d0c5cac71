#include "report/ListPack.h"

#include "base/ErrorReason.h"
#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "base/Files.h"
#include "base/HeldFolder.h"
#include "base/NativeName.h"
#include "base/NewFile.h"
#include "base/OpenFiles.h"
#include "report/FileNames.h"
#include "report/PackedPage.h"
#include "report/ZipErrorReason.h"
#include "report/ZipFileTarget.h"
#include "report/ZipPictureSource.h"

#include <zip.h>

#include <cerrno>
#include <vector>

namespace kv::ListPack {

namespace {

// Far more than a tester keeps of one list; a bound so that a folder full of names cannot keep
// the program searching.
constexpr int lastVariant = 9999;

[[noreturn]] void refusePage(const QString &shown, const QString &reason)
{
    throw Failure(QStringLiteral("Не удалось прочитать баг-лист \"%1\". %2").arg(shown, reason));
}

QByteArray readPage(const HeldFolder &folder, const QByteArray &name, FileIdentity &status)
{
    const QString shown = folder.filePath(kv::NativeName::decode(name));
    FileDescriptor file;
    if (const int err = file.openAt(folder.fd(), name.constData(), OpenMode::Read))
        refusePage(shown, err == ELOOP ? QStringLiteral("Это ссылка на другой файл, а не файл папки отчёта")
                                       : errorReason(err));
    if (const int err = file.status(status))
        refusePage(shown, errorReason(err));
    if (status.isFolder())
        refusePage(shown, QStringLiteral("Это папка, а не файл"));
    if (!status.isFile())
        refusePage(shown, QStringLiteral("Это не файл"));
    QByteArray page;
    page.reserve(qsizetype(status.size));
    char buffer[64 * 1024];
    for (;;) {
        qsizetype got = 0;
        if (const int readErr = file.read(buffer, sizeof buffer, got))
            refusePage(shown, errorReason(readErr));
        if (got == 0)
            return page;
        page.append(buffer, got);
    }
}

// A picture of the page, open from the check until the archive is closed: what was checked is
// what is packed, whatever the name comes to lead to meanwhile.
struct Picture {
    QByteArray name;
    FileDescriptor file;
    FileIdentity status;
    int readError = 0;
};

Failure unreadablePicture(const QByteArray &name, int err)
{
    return Failure(QStringLiteral("Картинку \"%1\" из баг-листа не удалось прочитать; архив не создан. %2")
                       .arg(kv::NativeName::decode(name), errorReason(err)));
}

// Only regular files of the folder itself go in: a link could lead anywhere, and a pipe would
// keep the pack waiting for a writer.
Picture openPicture(const HeldFolder &folder, const QByteArray &name)
{
    const QString shown = kv::NativeName::decode(name);
    Picture picture{name, {}, {}};
    int err = picture.file.openAt(folder.fd(), name.constData(), OpenMode::Read);
    if (!err)
        err = picture.file.status(picture.status);
    if (err == ENOENT)
        throw Failure(QStringLiteral("Картинки \"%1\" из баг-листа нет в папке отчёта; "
                                     "архив не создан")
                          .arg(shown));
    if (err == ELOOP)
        throw Failure(QStringLiteral("Картинка \"%1\" из баг-листа — ссылка на другой файл, а не файл "
                                     "папки отчёта; архив не создан")
                          .arg(shown));
    // A socket, or a device without its driver, cannot be opened at all.
    if (err == ENXIO || err == ENODEV || (!err && !picture.status.isFile()))
        throw Failure(QStringLiteral("Картинка \"%1\" из баг-листа — не файл; архив не создан").arg(shown));
    if (err)
        throw unreadablePicture(name, err);
    return picture;
}

// An archive being written; discarded unless closed.
class Archive {
public:
    Archive(const FileDescriptor &file, const QString &shownName) : m_shown(shownName)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *target = ZipFileTarget::create(file, &error);
        if (target) {
            m_zip = zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &error);
            if (!m_zip)
                zip_source_free(target);
        }
        if (!m_zip) {
            const QString reason = ZipErrorReason::of(error);
            zip_error_fini(&error);
            throw failure(reason);
        }
        zip_error_fini(&error);
    }
    ~Archive()
    {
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

    // Read from the open file only while the archive is written, piece by piece; `picture`
    // must stay open until close() or the end of the archive.
    void addPicture(Picture &picture)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = ZipPictureSource::create(picture.file, picture.status, &picture.readError, &error);
        if (!source) {
            const QString reason = ZipErrorReason::of(error);
            zip_error_fini(&error);
            throw failure(reason);
        }
        zip_error_fini(&error);
        add(picture.name, source, ZIP_CM_STORE);
    }

    // False when the archive could not be written; closeFailure() then says why.
    bool close()
    {
        if (zip_close(m_zip) != 0)
            return false;
        m_zip = nullptr;
        return true;
    }

    Failure closeFailure() const { return failure(ZipErrorReason::of(*zip_get_error(m_zip))); }

private:
    void add(const QByteArray &name, zip_source_t *source, zip_int32_t method)
    {
        zip_int64_t index = source ? zip_file_add(m_zip, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            throw failure(ZipErrorReason::of(*zip_get_error(m_zip)));
        }
        m_last = zip_uint64_t(index);
        if (zip_set_file_compression(m_zip, m_last, method, 0) != 0)
            throw failure(ZipErrorReason::of(*zip_get_error(m_zip)));
    }

    Failure failure(const QString &reason) const
    {
        return Failure(QStringLiteral("Не удалось упаковать баг-лист в \"%1\". %2").arg(m_shown, reason));
    }

    QString m_shown;
    zip_t *m_zip = nullptr;
    zip_uint64_t m_last = 0;
};

Failure uncreatedArchive(const QString &path, const QString &reason)
{
    return Failure(QStringLiteral("Не удалось создать архив \"%1\". %2").arg(path, reason));
}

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
    FileIdentity pageStatus;
    const QByteArray page = readPage(folder, pageName, pageStatus);
    const QString shownPage = kv::NativeName::decode(pageName);
    const PackedPage facts = PackedPage::read(page, shownPage);
    // Declared before the archive, which reads them until its end. Besides them the program has
    // files of its own open (the lock, the draft, Qt's), far fewer than this room.
    (void)OpenFiles::allowAtLeast(std::uint64_t(facts.pictures.size()) + 256);
    std::vector<Picture> pictures;
    pictures.reserve(std::size_t(facts.pictures.size()));
    for (const QByteArray &picture : facts.pictures) {
        if (picture == pageName)
            throw Failure(QStringLiteral("Картинка \"%1\" из баг-листа — сам баг-лист; архив не создан")
                              .arg(shownPage));
        pictures.push_back(openPicture(folder, picture));
    }

    const qsizetype dot = pageName.lastIndexOf('.');
    const QString name = archiveName(facts.game, facts.number,
                                     kv::NativeName::decode(dot > 0 ? pageName.left(dot) : pageName));
    NewFile file(folder.fd());
    if (const int err = file.create())
        throw uncreatedArchive(folder.filePath(name), errorReason(err));
    {
        Archive archive(file.file(), name);
        archive.addBytes(pageName, page, time_t(pageStatus.modifiedSeconds));
        for (Picture &picture : pictures)
            archive.addPicture(picture);
        if (!archive.close()) {
            for (const Picture &picture : pictures) {
                if (picture.readError)
                    throw unreadablePicture(picture.name, picture.readError);
            }
            throw archive.closeFailure();
        }
    }
    pictures.clear();
    // The archive's path is told with the folder's path: it must still lead to the folder.
    folder.requirePresent();
    if (const int err = file.file().sync())
        throw uncreatedArchive(folder.filePath(name), errorReason(err));

    for (int n = 1; n <= lastVariant; ++n) {
        const QString candidate = n == 1 ? name : FileNames::numberedName(name, n);
        const int err = file.giveName(kv::NativeName::encode(candidate));
        if (err == EEXIST)
            continue;
        if (err)
            throw uncreatedArchive(folder.filePath(candidate), errorReason(err));
        file.discard();
        (void)Files::syncFolder(folder.fd());
        return folder.filePath(candidate);
    }
    throw uncreatedArchive(folder.filePath(name),
                           QStringLiteral("Архивы с этим именем и с номерами до %1 уже есть").arg(lastVariant));
}

} // namespace kv::ListPack
