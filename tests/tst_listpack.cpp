#include "base/Failure.h"
#include "base/FileSystemCalls.h"
#include "base/HeldFolder.h"
#include "base/NativeName.h"
#include "report/Cp1251.h"
#include "report/FileNames.h"
#include "report/ListPack.h"
#include "report/PackedPage.h"
#include "report/ReportBlocks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#ifndef Q_OS_WIN
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

using Call = kv::FileSystemCalls::Call;

namespace {

// The pictures of the fixture list: names a browser and an archive both get wrong easily.
const QStringList pictureNames{
    QStringLiteral("shot one.png"),
    QStringLiteral("bug#2.png"),
    QStringLiteral("100% crash.png"),
    QStringLiteral("скриншот бага.png"),
#ifdef Q_OS_WIN
    // Windows forbids `"` in a name; `'` is as easy to get wrong in the page and the archive.
    QStringLiteral("a&b 'quoted'.png"),
#else
    QStringLiteral("a&b \"quoted\".png"),
#endif
    QStringLiteral("😀 emoji.png"),
};

// Repeatable bytes: the same seed gives the same content in every run. The generator fills whole
// 32-bit words, so the size has to be a multiple of four for the last bytes to be set; 100 and
// 4096 + 1000 * i both are.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Opening for writing cuts an existing file to nothing first, which refuses() relies on to put its
// own page over the fixture's. The file is closed when the function returns.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page as the program writes it, one bug for each source.
QByteArray page(const QString &game, const QString &number, const QStringList &sources,
               const QStringList &clips = {})
{
    // The counters go into the closing block as constructed, with no bug counted; these tests look
    // at the header and the sources, not at the totals.
    QByteArray bytes = kv::ReportBlocks::header({number, game, QStringLiteral("Тестер"), QStringLiteral("15.12.2026")});
    kv::ReportCounters counters;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // The description holds an img tag as plain text. The expected picture lists have no entry
        // for it, so it must not be taken for a picture of the page. A clip list shorter than the
        // sources is fine: value() gives an empty string past its end.
        bytes += kv::ReportBlocks::bug(QStringLiteral("Баг № %1-%2").arg(number).arg(i + 1), sources[i],
                                       QStringLiteral("Описание с <b>разметкой</b> и <img src=\"http://example.com/x.png\">"),
                                       QStringLiteral("Критический"), clips.value(i));
    }
    return bytes + kv::ReportBlocks::closing(counters);
}

QStringList sourcesOf(const QStringList &names)
{
    QStringList sources;
    for (const QString &name : names)
        sources += kv::imageSource(name);
    return sources;
}

#ifndef Q_OS_WIN
// A socket file at `path`, as a program listening there leaves it.
bool makeSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(native.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// Swaps the file `name` for a stand-in and back, by renames over the name, as fast as it can,
// from its own thread until it is destroyed; the file is in place again then. The stand-in is a
// link to `elsewhere`, or a pipe where `elsewhere` is empty. The real file's content is kept
// under a further name, `kept`, that the page does not show.
class PictureSwapper {
public:
    PictureSwapper(const QString &name, const QString &kept, const QString &elsewhere)
        : m_name(native(name)), m_kept(native(kept)), m_elsewhere(native(elsewhere))
    {
        std::filesystem::create_hard_link(m_name, m_kept);
        m_thread = std::thread([this] { run(); });
    }
    ~PictureSwapper()
    {
        m_stop = true;
        m_thread.join();
        putBack();
    }
    PictureSwapper(const PictureSwapper &) = delete;
    PictureSwapper &operator=(const PictureSwapper &) = delete;

    int swaps() const { return m_swaps; }

private:
    static std::filesystem::path native(const QString &path) { return QFile::encodeName(path).toStdString(); }

    void run()
    {
        QRandomGenerator random(5);
        std::filesystem::path standIn = m_name;
        standIn += ".stand-in";
        while (!m_stop) {
            std::error_code ignored;
            if (m_elsewhere.empty())
                (void)::mkfifo(standIn.c_str(), 0644);
            else
                std::filesystem::create_symlink(m_elsewhere, standIn, ignored);
            std::filesystem::rename(standIn, m_name, ignored);
            QThread::usleep(random.bounded(200));
            putBack();
            QThread::usleep(random.bounded(200));
            ++m_swaps;
        }
    }

    void putBack()
    {
        std::filesystem::path again = m_name;
        again += ".again";
        std::error_code ignored;
        std::filesystem::create_hard_link(m_kept, again, ignored);
        std::filesystem::rename(again, m_name, ignored);
    }

    std::filesystem::path m_name, m_kept, m_elsewhere;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};
#endif

struct Entry {
    QByteArray bytes;
    zip_uint16_t method = 0;
};

// The archive's entries by name, read back with libzip, which takes a path in the file layer's
// bytes: UTF-8 on Windows, where QFile's 8-bit encoding is the ANSI code page.
QMap<QString, Entry> entriesOf(const QString &archivePath)
{
    QMap<QString, Entry> entries;
    int error = 0;
    zip_t *zip = zip_open(kv::NativeName::encode(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        Entry entry;
        entry.method = st.comp_method;
        entry.bytes.resize(qsizetype(st.size));
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (file && zip_fread(file, entry.bytes.data(), st.size) != zip_int64_t(st.size))
            entry.bytes = "(unreadable)";
        if (file)
            zip_fclose(file);
        entries.insert(QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW)), entry);
    }
    zip_discard(zip);
    return entries;
}

} // namespace

class TestListPack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void pictureFileOfSource_data();
    void pictureFileOfSource();
    void clipsArePacked();
    void packsPageAndItsPicturesOnly_data();
    void packsPageAndItsPicturesOnly();
    void unpacksWithUnzip();
    void takesFreeName();
    void refuses_data();
    void refuses();
    void refusesPage_data();
    void refusesPage();
    void swappedPictureNeverLeaks_data();
    void swappedPictureNeverLeaks();
    void tellsWhyNoArchive_data();
    void tellsWhyNoArchive();
    void tellsWhyArchiveNotWritten();
    void packsMorePicturesThanFilesMayBeOpen();
    void archiveName_data();
    void archiveName();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::shared_ptr<const kv::HeldFolder> held() const;
    // The fixture: a finished list with the odd pictures, a kept list and hidden files beside it.
    void makeList();
    QString pack();
    // What the folder holds besides the fixture: archives and the program's temporaries.
    QStringList leftOver() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // The bytes of index.html as makeList() wrote them, kept to compare with the archived page.
    QByteArray m_page;
};

// Qt Test calls this before every data row, so no row sees the archives of another. Replacing the
// pointer deletes the previous folder.
void TestListPack::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Runs after a failed row too. Without it a refusal set for one row would still hold in the next
// test.
void TestListPack::cleanup()
{
    for (Call call : {Call::Link, Call::RenameNoReplace, Call::OpenUnnamed, Call::ChangeMode})
        kv::FileSystemCalls::refuse(call, 0);
}

// The caller dereferences the result, so the folder of init() must still exist.
std::shared_ptr<const kv::HeldFolder> TestListPack::held() const
{
    std::shared_ptr<const kv::HeldFolder> folder;
    kv::HeldFolder::open(m_dir->path(), folder);
    return folder;
}

// A QVERIFY that fails in here returns from this method only: the calling test is marked as failed
// but goes on.
void TestListPack::makeList()
{
    // Size and seed both depend on the index, from 4096 bytes for the first picture to 9096 for
    // the sixth, so pictures swapped in the archive cannot compare equal.
    for (qsizetype i = 0; i < pictureNames.size(); ++i)
        QVERIFY(writeFile(path(pictureNames[i]), noise(int(4096 + 1000 * i), quint32(i))));
    // Windows-1251 has no emoji, so the archive name expected later also shows that the title came
    // back whole from the page.
    m_page = page(QStringLiteral("Ведьмак 😀"), QStringLiteral("12"), sourcesOf(pictureNames));
    QVERIFY(writeFile(path(QStringLiteral("index.html")), m_page));
    // A kept list with a picture of its own: neither index-11.html nor old.png may get into the
    // archive of index.html.
    QVERIFY(writeFile(path(QStringLiteral("index-11.html")), page(QStringLiteral("Ведьмак"), QStringLiteral("11"),
                                                                sourcesOf({QStringLiteral("old.png")}))));
    QVERIFY(writeFile(path(QStringLiteral("old.png")), noise(100, 99)));
    QVERIFY(writeFile(path(QStringLiteral(".~kvetchpad-draft.index.html")), "draft"));
    QVERIFY(writeFile(path(QStringLiteral(".hidden.png")), noise(100, 98)));
}

// Gives the path of the new archive; a refusal comes out as kv::Failure.
QString TestListPack::pack()
{
    return kv::ListPack::pack(*held(), QByteArrayLiteral("index.html"));
}

// The hidden filter is needed because the temporaries start with a dot. The fixture's draft starts
// the same way but does not end in .tmp, so it is not counted.
QStringList TestListPack::leftOver() const
{
    return QDir(m_dir->path()).entryList({QStringLiteral("*.zip"), QStringLiteral(".~kvetchpad-*.tmp")},
                                         QDir::Files | QDir::Hidden);
}

// The page's sources back to the files they were made for, through the page's encoding too.
void TestListPack::pictureFileOfSource_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : pictureNames)
        QTest::addRow("%s", qPrintable(name)) << name;
    QTest::addRow("blanks at both ends") << QStringLiteral("  shot.png ");
    QTest::addRow("question mark") << QStringLiteral("why?.png");
    QTest::addRow("backslash") << QStringLiteral("a\\b.png");
    // Left unescaped, this would read as an address with the scheme "file" and not as a file name.
    QTest::addRow("scheme-like colon") << QStringLiteral("file:shot.png");
    // Decoded once too often, this name would turn into "A/.png".
    QTest::addRow("percent escape as text") << QStringLiteral("%41%2F.png");
    QTest::addRow("entity as text") << QStringLiteral("a&amp;b.png");
    // Decoded once too often, the reference would turn into the letter ж.
    QTest::addRow("reference as text") << QStringLiteral("&#1078;.png");
    QTest::addRow("tab") << QStringLiteral("a\tb.png");
}

// The name takes two ways back: its source alone through the encoding and pictureFileOf(), and a
// whole page through read(). Both must end at the UTF-8 bytes of the name.
void TestListPack::pictureFileOfSource()
{
    QFETCH(QString, name);
    const QString source = kv::fromCp1251(kv::toCp1251(kv::imageSource(name)));
    // The local variable hides the helper of the same name, hence the leading colons.
    const QByteArray page = ::page(QStringLiteral("Игра"), QStringLiteral("1"), {kv::imageSource(name)});
    const kv::PackedPage facts = kv::PackedPage::read(page, QStringLiteral("index.html"));
    QCOMPARE(facts.pictures, QList<QByteArray>{name.toUtf8()});
    QCOMPARE(kv::PackedPage::pictureFileOf(source), name.toUtf8());
}

// A bug's clip travels with its picture; its poster is that picture again, packed once. A page
// of the first program with clips, which put the clip beside the picture, packs alike.
void TestListPack::clipsArePacked()
{
    const QStringList pictures{QStringLiteral("12-1.png"), QStringLiteral("сцена #2.png"), QStringLiteral("12-3.png")};
    const QStringList clips{kv::imageSource(QStringLiteral("12-1.mp4")), QString(),
                            kv::imageSource(QStringLiteral("клип & 3.mp4"))};
    const QByteArray page = ::page(QStringLiteral("Игра"), QStringLiteral("12"), sourcesOf(pictures), clips);
    QByteArray beside = page;
    beside.replace(kv::toCp1251(kv::ReportBlocks::clipCellOpening.toString()),
                   kv::toCp1251(kv::ReportBlocks::besideCellOpening.toString()));
    beside.replace(kv::toCp1251(kv::ReportBlocks::clipOpening.toString()),
                   kv::toCp1251(kv::ReportBlocks::besideClipOpening.toString()));
    beside.replace(kv::toCp1251(kv::ReportBlocks::clipClosing.toString()),
                   kv::toCp1251(kv::ReportBlocks::besideClipClosing.toString()));
    QVERIFY(beside != page);
    const QList<QByteArray> expected{"12-1.png", "12-1.mp4", QStringLiteral("сцена #2.png").toUtf8(), "12-3.png",
                                     QStringLiteral("клип & 3.mp4").toUtf8()};
    QCOMPARE(kv::PackedPage::read(page, QStringLiteral("index.html")).pictures, expected);
    QCOMPARE(kv::PackedPage::read(beside, QStringLiteral("index.html")).pictures, expected);
    QVERIFY_THROWS_EXCEPTION(kv::Failure,
                             kv::PackedPage::read(::page(QStringLiteral("Игра"), QStringLiteral("12"),
                                                         {QStringLiteral("a.png")}, {QStringLiteral("../a.mp4")}),
                                                  QStringLiteral("index.html")));
}

void TestListPack::packsPageAndItsPicturesOnly_data()
{
    // The three columns hold the error number the call is made to fail with, 0 for a call left
    // alone. From row to row one more call is taken away, and the outcome must stay the same.
    QTest::addColumn<int>("link");
    QTest::addColumn<int>("rename");
    QTest::addColumn<int>("unnamed");
    QTest::addRow("local disk") << 0 << 0 << 0;
    QTest::addRow("no unnamed files") << 0 << 0 << int(EOPNOTSUPP);
    QTest::addRow("no unnamed files, no rename that keeps") << 0 << int(EINVAL) << int(EOPNOTSUPP);
    QTest::addRow("no links either (FAT through FUSE)") << int(EPERM) << int(EINVAL) << int(EOPNOTSUPP);
}

// The archive holds the page (deflated) and exactly its pictures (stored), each under its own
// name: no kept list, no hidden file, no other picture, no temporary left.
void TestListPack::packsPageAndItsPicturesOnly()
{
    QFETCH(int, link);
    QFETCH(int, rename);
    QFETCH(int, unnamed);
    makeList();
    kv::FileSystemCalls::refuse(Call::Link, link);
    kv::FileSystemCalls::refuse(Call::RenameNoReplace, rename);
    kv::FileSystemCalls::refuse(Call::OpenUnnamed, unnamed);
    const QString archive = pack();
    QCOMPARE(archive, path(QStringLiteral("Ведьмак 😀 12.zip")));
    // Checked in every row, as the ways of creating the file differ in what they could leave
    // behind.
    QCOMPARE(leftOver(), QStringList{QStringLiteral("Ведьмак 😀 12.zip")});

    const QMap<QString, Entry> entries = entriesOf(archive);
    QStringList expected = pictureNames;
    expected += QStringLiteral("index.html");
    // QMap gives its keys in sorted order, so the expected names are sorted the same way.
    expected.sort();
    QCOMPARE(entries.keys(), expected);
    QCOMPARE(entries[QStringLiteral("index.html")].bytes, m_page);
    QCOMPARE(entries[QStringLiteral("index.html")].method, zip_uint16_t(ZIP_CM_DEFLATE));
    for (const QString &name : pictureNames) {
        QCOMPARE(entries[name].method, zip_uint16_t(ZIP_CM_STORE));
        QVERIFY2(entries[name].bytes == readFile(path(name)), qPrintable(name));
    }
}

// Another tool unpacks it elsewhere with the same names and bytes.
void TestListPack::unpacksWithUnzip()
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
        QSKIP("unzip is not installed");
    makeList();
    const QString archive = pack();
    QTemporaryDir elsewhere;
    QProcess tool;
    // The arguments go to the tool as a list, without a shell, so the blanks and the emoji in the
    // archive's path need no quoting.
    tool.start(unzip, {QStringLiteral("-q"), archive, QStringLiteral("-d"), elsewhere.path()});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QStringList expected = pictureNames;
    expected += QStringLiteral("index.html");
    expected.sort();
    // Hidden files are listed too, so a draft or a hidden picture packed by mistake would show.
    QStringList unpacked = QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden);
    unpacked.sort();
    QCOMPARE(unpacked, expected);
    for (const QString &name : expected)
        QVERIFY2(readFile(QDir(elsewhere.path()).filePath(name)) == readFile(path(name)), qPrintable(name));
}

// A taken name is never replaced: the archive takes the next free one.
void TestListPack::takesFreeName()
{
    makeList();
    QVERIFY(writeFile(path(QStringLiteral("Ведьмак 😀 12.zip")), "mine"));
    QCOMPARE(pack(), path(QStringLiteral("Ведьмак 😀 12 (2).zip")));
    // The second run finds both the plain name and "(2)" taken and moves on to "(3)".
    QCOMPARE(pack(), path(QStringLiteral("Ведьмак 😀 12 (3).zip")));
    QCOMPARE(readFile(path(QStringLiteral("Ведьмак 😀 12.zip"))), QByteArray("mine"));
    // One more than the pictures, for the page itself; the two earlier archives in the folder are
    // not packed.
    QCOMPARE(entriesOf(path(QStringLiteral("Ведьмак 😀 12 (3).zip"))).size(), pictureNames.size() + 1);
}

void TestListPack::refuses_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("message");
    const auto listOf = [](const QStringList &sources) {
        return page(QStringLiteral("Игра"), QStringLiteral("7"), sources);
    };
    QTest::addRow("a missing picture, after pictures that are there")
        << listOf({kv::imageSource(pictureNames[0]), kv::imageSource(QStringLiteral("пропал.png"))})
        << QStringLiteral("Картинки \"пропал.png\" из баг-листа нет в папке отчёта; архив не создан");
    const QString outside = QStringLiteral("Картинка \"%1\" из баг-листа лежит не в папке отчёта; "
                                           "упаковать можно только картинки рядом с index.html");
    for (const char *source : {"../up.png", "sub/shot.png", "/etc/passwd", "http://example.com/a.png",
                               "file:///etc/passwd", "%2E%2E%2Fup.png", "..", "..\\up.png"})
        QTest::addRow("%s", source) << listOf({kv::imageSource(pictureNames[0]), QString::fromLatin1(source)})
                                    << outside.arg(QString::fromLatin1(source));
    QTest::addRow("a link to a file elsewhere")
        << listOf({QStringLiteral("link.png")})
        << QStringLiteral("Картинка \"link.png\" из баг-листа — ссылка на другой файл, а не файл папки отчёта; "
                          "архив не создан");
    QTest::addRow("a folder") << listOf({QStringLiteral("sub")})
                              << QStringLiteral("Картинка \"sub\" из баг-листа — не файл; архив не создан");
    // Nothing writes to the pipe: a pack that waited for a writer would hang here.
    QTest::addRow("a pipe, after pictures that are there")
        << listOf({kv::imageSource(pictureNames[0]), QStringLiteral("pipe.png")})
        << QStringLiteral("Картинка \"pipe.png\" из баг-листа — не файл; архив не создан");
    QTest::addRow("a socket") << listOf({QStringLiteral("socket.png")})
                              << QStringLiteral("Картинка \"socket.png\" из баг-листа — не файл; архив не создан");
    QTest::addRow("the page itself")
        << listOf({kv::imageSource(pictureNames[0]), QStringLiteral("index.html")})
        << QStringLiteral("Картинка \"index.html\" из баг-листа — сам баг-лист; архив не создан");
    QTest::addRow("a page without the header")
        << QByteArray("<html><body><img src=\"shot one.png\"></body></html>\r\n")
        << QStringLiteral("Не удалось прочитать заголовок баг-листа в \"index.html\": "
                          "название игры и номер листа не найдены");
}

// Every refusal says what is wrong, and leaves neither an archive nor a temporary.
void TestListPack::refuses()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, message);
#ifdef Q_OS_WIN
    if (page.contains("link.png"))
        QSKIP("Making a symbolic link takes a privilege a tester's Windows account does not have");
    if (page.contains("pipe.png") || page.contains("socket.png"))
        QSKIP("Windows has neither named pipes nor sockets in a folder");
#endif
    makeList();
    QVERIFY(writeFile(path(QStringLiteral("index.html")), page));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    QVERIFY(writeFile(path(QStringLiteral("sub/shot.png")), "x"));
    QVERIFY(writeFile(path(QStringLiteral("up.png")), "x"));
#ifndef Q_OS_WIN
    QVERIFY(QFile::link(path(QStringLiteral("old.png")), path(QStringLiteral("link.png"))));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.png"))).constData(), 0644), 0);
    QVERIFY(makeSocket(path(QStringLiteral("socket.png"))));
#endif
    try {
        pack();
        QFAIL("packed");
    } catch (const kv::Failure &failure) {
        QCOMPARE(failure.message(), message);
    }
    QCOMPARE(leftOver(), QStringList());
}

void TestListPack::refusesPage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addRow("missing") << QString() << QStringLiteral("Нет такого файла или папки");
    QTest::addRow("a link") << QStringLiteral("link")
                            << QStringLiteral("Это ссылка на другой файл, а не файл папки отчёта");
    QTest::addRow("a folder") << QStringLiteral("folder") << QStringLiteral("Это папка, а не файл");
    QTest::addRow("a pipe") << QStringLiteral("pipe") << QStringLiteral("Это не файл");
}

// A page that is not a file of the folder is never read: the tester is told why in Russian.
void TestListPack::refusesPage()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir elsewhere;
    const QString page = path(QStringLiteral("index.html"));
    QVERIFY(writeFile(elsewhere.filePath(QStringLiteral("index.html")),
                      ::page(QStringLiteral("Игра"), QStringLiteral("7"), {})));
#ifdef Q_OS_WIN
    if (kind == u"link")
        QSKIP("Making a symbolic link takes a privilege a tester's Windows account does not have");
    if (kind == u"pipe")
        QSKIP("Windows has no named pipe that lives in a folder");
#else
    if (kind == u"link")
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("index.html")), page));
    else if (kind == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(page).constData(), 0644), 0);
#endif
    if (kind == u"folder")
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("index.html")));
    try {
        pack();
        QFAIL("packed");
    } catch (const kv::Failure &failure) {
        QCOMPARE(failure.message(), QStringLiteral("Не удалось прочитать баг-лист \"%1\". %2").arg(page, reason));
    }
    QCOMPARE(leftOver(), QStringList());
}

void TestListPack::swappedPictureNeverLeaks_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<QString>("refusal");
    QTest::addRow("a link to a secret") << true
                                        << QStringLiteral("Картинка \"%1\" из баг-листа — ссылка на другой файл, а "
                                                          "не файл папки отчёта; архив не создан");
    // A pack that opened the pipe by its name would wait for a writer for ever.
    QTest::addRow("a pipe") << false << QStringLiteral("Картинка \"%1\" из баг-листа — не файл; архив не создан");
}

// A picture swapped for a stand-in and back while the list is packed again and again: each
// pack holds the picture as it is in the folder, or refuses the stand-in; what a link leads to
// never goes in.
void TestListPack::swappedPictureNeverLeaks()
{
#ifdef Q_OS_WIN
    QSKIP("The stand-ins are a symbolic link and a named pipe, which a tester's Windows account cannot make");
#else
    QFETCH(bool, link);
    QFETCH(QString, refusal);
    makeList();
    QTemporaryDir outside;
    const QString secretPath = outside.filePath(QStringLiteral("id_rsa"));
    const QByteArray secret = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + noise(4096, 77).toBase64();
    QVERIFY(writeFile(secretPath, secret));
    const QString swapped = pictureNames[0];
    const QByteArray real = readFile(path(swapped));
    int packed = 0;
    int refused = 0;
    QRandomGenerator random(3);
    {
        PictureSwapper swapper(path(swapped), path(QStringLiteral(".kept.png")), link ? secretPath : QString());
        for (int run = 0; run < 200; ++run) {
            QThread::usleep(random.bounded(300));
            QString archive;
            try {
                archive = pack();
            } catch (const kv::Failure &failure) {
                QCOMPARE(failure.message(), refusal.arg(swapped));
                QCOMPARE(leftOver(), QStringList());
                ++refused;
                continue;
            }
            const QMap<QString, Entry> entries = entriesOf(archive);
            QCOMPARE(entries.size(), pictureNames.size() + 1);
            QVERIFY2(entries[swapped].bytes == real, qPrintable(QStringLiteral("run %1").arg(run)));
            for (const Entry &entry : entries)
                QVERIFY(!entry.bytes.contains(secret.left(64)));
            QVERIFY(QFile::remove(archive));
            ++packed;
        }
        qInfo("%d packed, %d refused, %d swaps", packed, refused, swapper.swaps());
    }
    QVERIFY(packed > 0);
#endif
}

void TestListPack::tellsWhyNoArchive_data()
{
    QTest::addColumn<int>("unnamed");
    // Refused by both calls that give the archive its name: the link of a file without one, and
    // the rename of the temporary that stands in for it where there are none (Windows).
    QTest::addColumn<int>("naming");
    QTest::addColumn<int>("taken");
    QTest::addColumn<QString>("reason");
    QTest::addRow("no room for it") << int(ENOSPC) << 0 << 0 << QStringLiteral("На диске нет места");
    QTest::addRow("the disk turned read-only") << int(EROFS) << 0 << 0
                                               << QStringLiteral("Диск доступен только для чтения");
    QTest::addRow("no name given to it") << 0 << int(EACCES) << 0 << QStringLiteral("Доступ запрещён");
    QTest::addRow("every name taken") << 0 << 0 << 9999
                                      << QStringLiteral("Архивы с этим именем и с номерами до 9999 уже есть");
}

// An archive that cannot be made is told in the tester's words, whatever the system's locale;
// nothing of it is left, and the archives already there stay.
void TestListPack::tellsWhyNoArchive()
{
    QFETCH(int, unnamed);
    QFETCH(int, naming);
    QFETCH(int, taken);
    QFETCH(QString, reason);
    makeList();
    const QString name = QStringLiteral("Ведьмак 😀 12.zip");
    for (int n = 1; n <= taken; ++n)
        QVERIFY(writeFile(path(n == 1 ? name : kv::FileNames::numberedName(name, n)), "mine"));
    kv::FileSystemCalls::refuse(Call::OpenUnnamed, unnamed);
    kv::FileSystemCalls::refuse(Call::Link, naming);
    kv::FileSystemCalls::refuse(Call::RenameNoReplace, naming);
    try {
        pack();
        QFAIL("packed");
    } catch (const kv::Failure &failure) {
        QCOMPARE(failure.message(), QStringLiteral("Не удалось создать архив \"%1\". %2").arg(path(name), reason));
    }
    QCOMPARE(leftOver().size(), taken);
    if (taken)
        QCOMPARE(readFile(path(kv::FileNames::numberedName(name, taken))), QByteArray("mine"));
}

// The archive cut short by the file size limit: the tester reads why in Russian, and no part of
// it stays. In a child, which alone gets the limit.
void TestListPack::tellsWhyArchiveNotWritten()
{
#ifdef Q_OS_WIN
    QSKIP("Windows has no file size limit to stand for a full disk, and wine cannot mount a small disk image");
#else
    makeList();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            pack();
        } catch (const kv::Failure &failure) {
            const bool told = failure.message()
                              == QStringLiteral("Не удалось упаковать баг-лист в \"Ведьмак 😀 12.zip\". "
                                                "Файл слишком велик");
            if (!told)
                std::fprintf(stderr, "%s\n", qPrintable(failure.message()));
            ::_exit(told ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(leftOver(), QStringList());
#endif
}

// All pictures are held open until the archive is whole: a list with more of them than the
// soft limit of open files still packs. In a child, which alone gets the low limit.
void TestListPack::packsMorePicturesThanFilesMayBeOpen()
{
    QStringList names;
    for (int i = 1; i <= 300; ++i) {
        names += QStringLiteral("7-%1.png").arg(i);
        QVERIFY(writeFile(path(names.last()), noise(64, quint32(i))));
    }
    QVERIFY(writeFile(path(QStringLiteral("index.html")), page(QStringLiteral("Игра"), QStringLiteral("7"), sourcesOf(names))));
#ifdef Q_OS_WIN
    // Windows has no soft limit of open files to lower: all 300 are held open at once as they are.
    QCOMPARE(entriesOf(pack()).size(), names.size() + 1);
#else
    rlimit limit {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 400)
        QSKIP("the hard limit of open files is too low");
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        limit.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        try {
            ::_exit(entriesOf(pack()).size() == names.size() + 1 ? 0 : 1);
        } catch (const kv::Failure &failure) {
            std::fprintf(stderr, "%s\n", qPrintable(failure.message()));
            ::_exit(2);
        }
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

void TestListPack::archiveName_data()
{
    QTest::addColumn<QString>("game");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addRow("both") << QStringLiteral(" Ведьмак ") << QStringLiteral(" 12 ") << QStringLiteral("Ведьмак 12.zip");
    QTest::addRow("no number") << QStringLiteral("Ведьмак") << QString() << QStringLiteral("Ведьмак.zip");
    QTest::addRow("no game") << QString() << QStringLiteral("12") << QStringLiteral("12.zip");
    // A title of blanks counts as empty. With no number either, the name falls back to the third
    // argument, "index".
    QTest::addRow("neither") << QStringLiteral(" ") << QString() << QStringLiteral("index.zip");
    // Slash, colon and backslash turn into one underscore each, while blanks inside stay:
    // "Half/Life: 2" gives "Half_Life_ 2".
    QTest::addRow("separators") << QStringLiteral("Half/Life: 2") << QStringLiteral("3\\4")
                                << QStringLiteral("Half_Life_ 2 3_4.zip");
}

void TestListPack::archiveName()
{
    QFETCH(QString, game);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QCOMPARE(kv::ListPack::archiveName(game, number, QStringLiteral("index")), name);
}

QTEST_GUILESS_MAIN(TestListPack)
#include "tst_listpack.moc"
