/*
 * Checks how a bug's screenshot gets into a report folder, using real files in temporary folders
 * and comparing the returned name, the stored bytes and the folder's full listing. Most tests
 * follow one path: init() makes fresh folders, the test puts files in them, a small wrapper opens
 * the report folder as a held handle and calls the placement function, and the listing afterwards
 * must differ by at most the expected name. Pictures arrive as a path to copy, as bytes in memory,
 * or as bytes staged ahead of their name. Cases where a process must die or hit a limit run in a
 * forked child, so the test process stays usable.
 */
#include "base/Failure.h"
#include "base/Files.h"
#include "base/HeldFolder.h"
#include "report/FileNames.h"
#include "report/ScreenshotPlacement.h"
#include "report/StagedBytes.h"

#include "SystemText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <thread>
#include <random>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace sp = kv::ScreenshotPlacement;

namespace {

// WriteOnly truncates what was there. A short write counts as failure, so a test never goes on
// with an incomplete fixture.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives a marker rather than an empty array, so a missing file cannot pass for
// an empty one.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Hidden and System make leftovers visible that a plain listing omits, such as dot files, pipes
// and broken links. Many tests rely on this to show that nothing extra stayed in the folder.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

// 1073741824 bytes; the cast comes before the shift so that the arithmetic is 64-bit. The largest
// picture written here is 48 MiB, so the limit matters only where a test passes a smaller one.
constexpr qint64 pictureLimit = qint64(1) << 30;

// Turns an error code from open() into an exception, so callers can dereference the result without
// checking it.
std::shared_ptr<const kv::HeldFolder> held(const QString &folder)
{
    std::shared_ptr<const kv::HeldFolder> into;
    if (kv::HeldFolder::open(folder, into) != 0)
        throw kv::Failure(QStringLiteral("test folder %1 cannot be opened").arg(folder));
    return into;
}

// The pointer returned by held() lives until the end of the full expression, which keeps the
// folder valid for the whole call.
QString placeFile(const QString &folder, const QString &shotpath, qint64 maxBytes = pictureLimit)
{
    return sp::placeFile(*held(folder), shotpath, maxBytes);
}

QString placeBytes(const QString &folder, const QString &name, const QByteArray &bytes)
{
    return sp::placeBytes(*held(folder), name, bytes);
}

} // namespace

// Files that already lie in the report's folder before the screenshot is placed.
using Existing = QMap<QString, QByteArray>;

class TestScreenshotPlacement : public QObject {
    Q_OBJECT

private:
    // One root for the whole run; it is removed with everything in it when the test object is
    // destroyed.
    QTemporaryDir m_root;
    // Set anew by init(): the report's folder, and a sibling outside it where source pictures are
    // made.
    QString m_report, m_elsewhere;

private Q_SLOTS:
    // Qt Test runs this before each data row, so rows of one test are as separate from each other
    // as different tests are.
    void init()
    {
        QVERIFY(m_root.isValid());
        // Static, so the count carries on between rows: the first gets folder 1, the next folder
        // 2, and none meets an earlier one's files.
        static int round = 0;
        const QString base = m_root.filePath(QString::number(++round));
        // The row "by a way round" in alreadyBesideTheReport_data() spells this folder name out,
        // so the two have to change together.
        m_report = base + QStringLiteral("/report folder");
        m_elsewhere = base + QStringLiteral("/shots");
        QVERIFY(QDir().mkpath(m_report) && QDir().mkpath(m_elsewhere));
    }

    // The last character of a key in `existing` tells what to make: "x/" a folder, "x@" a symbolic
    // link to the source picture, anything else a file holding the value. For folders and links
    // the value is ignored.
    void copiedBesideTheReport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Existing>("existing");
        QTest::addColumn<QString>("expectedName");

        // The test body writes its own copy of "my picture" to the source; both literals must stay
        // equal, or the rows with an existing copy no longer match.
        const QByteArray mine = "my picture", other = "someone else's picture";
        QTest::newRow("free name") << "shot.png" << Existing{} << "shot.png";
        QTest::newRow("same bytes there: not copied again")
            << "shot.png" << Existing{{"shot.png", mine}} << "shot.png";
        QTest::newRow("other bytes under the name")
            << "shot.png" << Existing{{"shot.png", other}} << "shot (2).png";
        // The search has to compare bytes at each taken name: "shot.png" differs, "shot (2).png"
        // matches, so that name is returned and no third file appears.
        QTest::newRow("the free variant already holds the bytes")
            << "shot.png" << Existing{{"shot.png", other}, {"shot (2).png", mine}}
            << "shot (2).png";
        // The empty "shot (3).png" counts as taken like the others, so the first free number is 4.
        QTest::newRow("several taken")
            << "shot.png"
            << Existing{{"shot.png", other}, {"shot (2).png", other}, {"shot (3).png", ""}}
            << "shot (4).png";
        // The first 6 of 10 bytes agree, so a comparison that stops at the shorter length would
        // wrongly accept the file.
        QTest::newRow("a prefix of the bytes is not the bytes")
            << "shot.png" << Existing{{"shot.png", "my pic"}} << "shot (2).png";
        QTest::newRow("a folder with the name") << "shot.png" << Existing{{"shot.png/", ""}}
                                                << "shot (2).png";
        // Reading through the link gives exactly the picture's bytes, so comparing contents alone
        // would match. The expected name requires the link to count as taken.
        QTest::newRow("a link to the very picture is no copy of it")
            << "shot.png" << Existing{{"shot.png@", ""}} << "shot (2).png";
        // The number goes before the last dot only, so ".v2" stays part of the stem.
        QTest::newRow("dots and blanks") << "мой скрин.v2.jpg" << Existing{{"мой скрин.v2.jpg", other}}
                                         << "мой скрин.v2 (2).jpg";
        QTest::newRow("no extension") << "shot" << Existing{{"shot", other}} << "shot (2)";
    }

    // Whatever is in the folder stays byte for byte; the copy holds the picture's bytes.
    void copiedBesideTheReport()
    {
        QFETCH(QString, name);
        QFETCH(Existing, existing);
        QFETCH(QString, expectedName);

        const QByteArray mine = "my picture";
        const QString source = m_elsewhere + u'/' + name;
        QVERIFY(write(source, mine));
        for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
#ifdef Q_OS_WIN
            if (it.key().endsWith(u'@'))
                QSKIP("Making a symbolic link takes a privilege a tester's Windows account does not have");
#endif
            if (it.key().endsWith(u'/'))
                QVERIFY(QDir(m_report).mkdir(it.key().chopped(1)));
            else if (it.key().endsWith(u'@'))
                QVERIFY(QFile::link(source, m_report + u'/' + it.key().chopped(1)));
            else
                QVERIFY(write(m_report + u'/' + it.key(), it.value()));
        }
        // Taken after the fixtures are made and before anything is placed, so folders and links
        // are part of the baseline too.
        const QStringList before = entries(m_report);

        QCOMPARE(placeFile(m_report, source), expectedName);
        QCOMPARE(read(m_report + u'/' + expectedName), mine);
        // Folders have no bytes to compare, and links are covered by the listing below.
        for (auto it = existing.cbegin(); it != existing.cend(); ++it)
            if (!it.key().endsWith(u'/') && !it.key().endsWith(u'@'))
                QCOMPARE(read(m_report + u'/' + it.key()), it.value());
        // The baseline plus at most one name. A free name turns an empty list into one entry,
        // while a copy that was already there leaves the list unchanged; a leftover temporary file
        // would fail either way.
        QStringList after = before;
        if (!after.contains(expectedName))
            after << expectedName;
        after.sort();
        QCOMPARE(entries(m_report), after);

        // Saving the bug again (after a failed append) finds its copy.
        QCOMPARE(placeFile(m_report, source), expectedName);
        QCOMPARE(entries(m_report), after);
        QCOMPARE(read(source), mine);
    }

    // A picture beside the report is named as always, and nothing is read or written.
    void alreadyBesideTheReport_data()
    {
        // %1 is the report folder. Data functions run before init(), so the path is not known yet
        // and the test fills it in.
        QTest::addColumn<QString>("shotpath");
        QTest::newRow("absolute path") << QStringLiteral("%1/shot 1.png");
        // The same folder under a different spelling, so comparing path text alone would not
        // recognise it.
        QTest::newRow("by a way round") << QStringLiteral("%1/../report folder/shot 1.png");
        // This file is never created, yet its name is expected back instead of an error about
        // opening it.
        QTest::newRow("a file that is gone") << QStringLiteral("%1/gone.png");
    }

    void alreadyBesideTheReport()
    {
        QFETCH(QString, shotpath);
        QVERIFY(write(m_report + QStringLiteral("/shot 1.png"), "x"));
        const QStringList before = entries(m_report);
        const QString path = shotpath.arg(m_report);
        QCOMPARE(placeFile(m_report, path), path.mid(path.lastIndexOf(u'/') + 1));
        QCOMPARE(entries(m_report), before);
    }

    void noScreenshot()
    {
        // An empty path means a bug without a picture: the answer is an empty name, not a failure.
        QCOMPARE(placeFile(m_report, QString()), QString());
        QCOMPARE(entries(m_report), QStringList());
    }

    // %R and %E stand for the report folder and the folder outside it. They are filled in by the
    // test, as init() has not yet run when the rows are built.
    void failures_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");

        QTest::newRow("picture gone") << "%E/gone.png" << "%R"
                                      << QStringLiteral("Cannot open file \"%E/gone.png\". ")
                                             + kvtest::systemText(ENOENT, "No such file or directory");
        QTest::newRow("picture is a folder") << "%E" << "%R"
                                             << "Cannot open file \"%E\". Is a directory";
        QTest::newRow("report folder removed")
            << "%E/shot.png" << "%R/gone" << "Папка отчёта \"%R/gone\" больше не существует";
        // In both this row and the one before, the path no longer exists when the picture is
        // placed; the differing messages require that a removed folder be told from a moved one.
        QTest::newRow("report folder renamed")
            << "%E/shot.png" << "%R/moved" << "Папка отчёта \"%R/moved\" перемещена или заменена";
    }

    void failures()
    {
        QFETCH(QString, source);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        QVERIFY(write(m_elsewhere + QStringLiteral("/shot.png"), "x"));
        // Takes the text by value because replace() changes the string in place.
        const auto fill = [this](QString text) {
            return text.replace(QStringLiteral("%R"), m_report).replace(QStringLiteral("%E"), m_elsewhere);
        };
        const QString folderPath = fill(folder);
        if (folderPath != m_report)
            QVERIFY(QDir().mkpath(folderPath));
        // Opened before the folder is removed or renamed. Opened afterwards, held() would fail
        // first and the placement would never be reached.
        const auto heldFolder = held(folderPath);
#ifdef Q_OS_WIN
        // Windows refuses to remove or rename the report folder the program holds, and the
        // picture goes in.
        if (folderPath.endsWith(QStringLiteral("/gone")) || folderPath.endsWith(QStringLiteral("/moved"))) {
            if (folderPath.endsWith(QStringLiteral("/gone")))
                QVERIFY(!QDir().rmdir(folderPath));
            else
                QVERIFY(!QDir().rename(folderPath, m_root.filePath(QStringLiteral("elsewhere"))));
            QCOMPARE(sp::placeFile(*heldFolder, fill(source), pictureLimit), QStringLiteral("shot.png"));
            QCOMPARE(read(folderPath + QStringLiteral("/shot.png")), QByteArray("x"));
            return;
        }
#endif
        if (folderPath.endsWith(QStringLiteral("/gone")))
            QVERIFY(QDir().rmdir(folderPath));
        if (folderPath.endsWith(QStringLiteral("/moved")))
            QVERIFY(QDir().rename(folderPath, m_root.filePath(QStringLiteral("elsewhere"))));
        try {
            sp::placeFile(*heldFolder, fill(source), pictureLimit);
            QFAIL("no failure");
        } catch (const kv::Failure &failure) {
            QCOMPARE(failure.message(), fill(message));
        }
        // The removed folder is gone and the renamed one now lies outside the report folder, so an
        // empty list also shows that neither was created again.
        QCOMPARE(entries(m_report), QStringList());
        // The rename target lies directly under the shared root, not in this row's own folder, so
        // it is cleared here. In rows that did not make it this does nothing.
        QDir(m_root.filePath(QStringLiteral("elsewhere"))).removeRecursively();
    }

    // What the tester picked may have changed by the time the bug is saved: a pipe would make
    // the copy wait for a writer, a device would never end, a grown file would take the disk.
    // Each is refused at once, and nothing is left beside the report.
    void changedSourceRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("a pipe") << "fifo" << "Cannot open file \"%1\". Not a regular file";
        QTest::newRow("a link to a device") << "zero" << "Cannot open file \"%1\". Not a regular file";
        QTest::newRow("grown past the limit") << "grown" << "Picture file too large (4097 bytes)";
    }

    void changedSourceRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString source = m_elsewhere + QStringLiteral("/shot.png");
#ifdef Q_OS_WIN
        if (kind != u"grown")
            QSKIP("Windows has neither named pipes nor devices in a folder");
#else
        const QByteArray native = QFile::encodeName(source);
        // The last `else` sits just before the #endif and governs the write after it: on Unix only
        // the grown kind writes the file, while on Windows the write stands alone.
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(native.constData(), 0644), 0);
        else if (kind == u"zero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), source));
        else
#endif
            QVERIFY(write(source, QByteArray(4097, 'g')));
        try {
            // The grown file has 4097 bytes against a limit of 4096, so one byte over is enough.
            // For the pipe and the device the expected message is about the kind of file, not its
            // size.
            placeFile(m_report, source, 4096);
            QFAIL("no failure");
        } catch (const kv::Failure &failure) {
            // Only the messages about the kind of file contain %1, and arg() on a text without a
            // place marker prints a warning.
            QCOMPARE(failure.message(), message.contains(u"%1") ? message.arg(source) : message);
        }
        QCOMPARE(entries(m_report), QStringList());
    }

    // A program killed at any moment of a copy leaves no file in the report folder that a later
    // save would take for the picture, nor any file at all.
    void killedCopyLeavesNoPartialFile()
    {
#ifdef Q_OS_WIN
        QSKIP("The copy is killed in a forked child, and Windows has no fork");
#else
        // 48 MiB raises the chance that the kill lands inside a copy. Only the first byte of each
        // 4096-byte block is set; the remaining content does not matter, since file and comparison
        // both come from this one array.
        QByteArray big(48 * 1024 * 1024, Qt::Uninitialized);
        // The fixed seed repeats the same delays in each run, though where the copy stands at that
        // moment still depends on the machine.
        std::mt19937 random(7);
        for (qsizetype i = 0; i < big.size(); i += 4096)
            big[i] = char(random());
        const QString source = m_elsewhere + QStringLiteral("/k500.png");
        QVERIFY(write(source, big));
        // Each round lets the child run for 20000 to 79999 microseconds before killing it.
        for (int round = 0; round < 8; ++round) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            // The child copies, clears and remakes the folder endlessly, so the kill can land in
            // any of these steps. It must not return into the test runner, where it would go on as
            // a second test process; hence the catch-all and _exit.
            if (child == 0) {
                try {
                    for (;;) {
                        placeFile(m_report, source);
                        QDir(m_report).removeRecursively();
                        QDir().mkpath(m_report);
                    }
                } catch (...) {
                }
                ::_exit(1);
            }
            ::usleep(useconds_t(20000 + random() % 60000));
            ::kill(child, SIGKILL);
            int status = 0;
            // Once the child is reaped nothing writes to the folder any more, so the listing below
            // is stable.
            QCOMPARE(::waitpid(child, &status, 0), child);
            // The child may have died between removing the folder and making it again.
            QDir().mkpath(m_report);
            // An empty folder passes. Whatever is there must be the whole picture, whatever its
            // name.
            for (const QString &entry : entries(m_report))
                QCOMPARE(read(m_report + u'/' + entry), big);
            // A partial "k500.png" would hold other bytes and push this copy to "k500 (2).png", so
            // the plain name is itself part of the check.
            QCOMPARE(placeFile(m_report, source), QStringLiteral("k500.png"));
            QCOMPARE(entries(m_report), QStringList{QStringLiteral("k500.png")});
            QVERIFY(QDir(m_report).removeRecursively());
            QVERIFY(QDir().mkpath(m_report));
        }
#endif
    }

    // A disk that fills up half-way: the error names the reason, and no half-written copy is
    // left where a later save would take it for the picture.
    void fullDiskLeavesNoPartialCopy()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no file size limit to stand for a full disk, and wine cannot mount a "
              "small disk image");
#else
        // 262144 bytes against the child's limit of 65536, so writing fails after a quarter of the
        // picture.
        const QByteArray big(256 * 1024, 'p');
        const QString source = m_elsewhere + QStringLiteral("/big.bmp");
        QVERIFY(write(source, big));
        // The limit is set in a child because an unprivileged process cannot raise a lowered hard
        // limit again, and the parent still has to place the whole picture afterwards.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with EFBIG instead, which is the "File too large" in the
        // expected message.
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                placeFile(m_report, source);
            } catch (const kv::Failure &failure) {
                // The child reports through its exit code, as a check made there would not reach
                // the parent's results: 0 is the expected message, 2 another message, 1 no failure
                // at all.
                const bool named = failure.message()
                                   == QStringLiteral("Cannot create file \"%1/big.bmp\". File too large")
                                          .arg(m_report);
                ::_exit(named ? 0 : 2);
            }
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The exit code has meaning only if the child ended by itself and not by a signal.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(entries(m_report), QStringList());
        // Without the limit the same picture goes in under its plain name, which a leftover
        // partial copy would have taken.
        QCOMPARE(placeFile(m_report, source), QStringLiteral("big.bmp"));
        QCOMPARE(read(m_report + QStringLiteral("/big.bmp")), big);
#endif
    }

    void pastedName_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("ordinal");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "12" << 3 << "12-3.png";
        // The hyphen stays even when there is no number before it.
        QTest::newRow("empty number") << "" << 1 << "-1.png";
        QTest::newRow("Cyrillic and blanks kept") << "Бета 2" << 10 << "Бета 2-10.png";
        // Each of the nine reserved characters becomes one underscore, so the length of the number
        // does not change.
        QTest::newRow("separators and reserved characters")
            << "a/b\\c:d*e?f\"g<h>i|j" << 2 << "a_b_c_d_e_f_g_h_i_j-2.png";
        QTest::newRow("control characters") << QStringLiteral("1\t2\n3") << 4 << "1_2_3-4.png";
        // With "-5.png" attached, the two dots no longer mean the parent folder, so they need no
        // replacing.
        QTest::newRow("dots stay inside the name") << ".." << 5 << "..-5.png";
    }

    void pastedName()
    {
        QFETCH(QString, number);
        QFETCH(int, ordinal);
        QFETCH(QString, name);
        QCOMPARE(sp::pastedName(number, ordinal), name);
    }

    // An overlong number still gives a name the file system takes, with room for a variant.
    void pastedNameOfAnOverlongNumber()
    {
        // Each of the 300 letters takes two bytes in UTF-8, so the number alone is 600 bytes and
        // has to be shortened.
        const QString name = sp::pastedName(QString(300, QChar(u'Ж')), 12);
        // The cut falls in the number and between whole letters; the ordinal and extension
        // survive.
        QVERIFY(name.endsWith(QStringLiteral("Ж-12.png")));
        // The variant adds " (9999)", 7 more bytes, and must still fit the 255 bytes common file
        // systems allow for a name.
        QVERIFY(kv::FileNames::numberedName(name, 9999).toUtf8().size() <= 255);
        QCOMPARE(placeBytes(m_report, name, "a"), name);
        QCOMPARE(placeBytes(m_report, name, "b"), kv::FileNames::numberedName(name, 2));
    }

    // A picture the folder holds already is given the bug's name by a link; a staged file that
    // no longer holds the bytes (or is a link, or gone) is no source: the bytes are written.
    void placeStagedLinksOrWrites_data()
    {
        QTest::addColumn<QString>("staged");
        QTest::newRow("holds the bytes") << "same";
        QTest::newRow("other bytes") << "other";
        QTest::newRow("a link to the bytes") << "link";
        QTest::newRow("gone") << "gone";
    }

    void placeStagedLinksOrWrites()
    {
        QFETCH(QString, staged);
        const QByteArray bytes(100000, 'p');
        const QString stagedPath = m_report + QStringLiteral("/.staged.png");
        // The "other" file has the same length as the picture, so size alone cannot tell them
        // apart. The "gone" row matches no branch and leaves the staged name absent.
        if (staged == u"same")
            QVERIFY(write(stagedPath, bytes));
        else if (staged == u"other")
            QVERIFY(write(stagedPath, QByteArray(100000, 'q')));
        else if (staged == u"link") {
#ifdef Q_OS_WIN
            QSKIP("Making a symbolic link takes a privilege a tester's Windows account does not have");
#endif
            QVERIFY(write(m_elsewhere + QStringLiteral("/bytes.png"), bytes));
            QVERIFY(QFile::link(m_elsewhere + QStringLiteral("/bytes.png"), stagedPath));
        }
        const auto folder = held(m_report);
        QCOMPARE(sp::placeStaged(*folder, QStringLiteral("12-3.png"), ".staged.png", bytes), QStringLiteral("12-3.png"));
        QCOMPARE(read(m_report + QStringLiteral("/12-3.png")), bytes);
        kv::FileIdentity placed;
        kv::FileIdentity source;
        // The bytes are right in each row, so only the files' identity shows whether the staged
        // file got a second name or the bytes were written anew.
        QCOMPARE(kv::Files::identityAt(folder->fd(), "12-3.png", placed), 0);
        // In the "gone" row the lookup fails first, so the unfilled identity is not compared.
        const bool linked = kv::Files::identityAt(folder->fd(), ".staged.png", source) == 0 && source.sameFile(placed);
        QCOMPARE(linked, staged == u"same");
        QVERIFY(placed.isFile());
    }

    void stagedBytesNamedOnceLetThrough_data()
    {
        QTest::addColumn<QString>("outcome");
        // An empty name means that no new file is expected.
        QTest::addColumn<QString>("named");
        QTest::newRow("let through") << "kept" << "12-3.png";
        QTest::newRow("let through, name taken") << "taken" << "12-3 (2).png";
        QTest::newRow("let through, Next tried again") << "twice" << "12-3.png";
        QTest::newRow("refused") << "refused" << "";
        QTest::newRow("not made") << "not made" << "";
        QTest::newRow("dropped, never placed") << "dropped" << "";
    }

    // Bytes written ahead of Next take a name only when let through, and only one; refused,
    // unmade or dropped ones leave nothing in the folder.
    void stagedBytesNamedOnceLetThrough()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, named);
        const QByteArray bytes(300000, 'p');
        if (outcome == u"taken")
            QVERIFY(write(m_report + QStringLiteral("/12-3.png"), "old"));
        // Copies: a dropped write goes on after this test has let go.
        const auto source = [outcome, bytes]() -> QByteArray {
            if (outcome == u"not made")
                throw kv::Failure(QStringLiteral("the encoding failed"));
            // Still writing when the owner lets go of it.
            if (outcome == u"dropped")
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return bytes;
        };
        const auto letThrough = [] {};
        // The check passed to place() refuses by throwing and lets the bytes through by simply
        // returning.
        const auto refuse = [] { throw kv::PictureError(QStringLiteral("Picture too large")); };
        {
            // The inner scope destroys the staged bytes before the folder is listed, so the checks
            // see what remains once their owner is gone.
            kv::StagedBytes staged(held(m_report), source);
            if (outcome == u"refused") {
                // Asked twice, because the first refusal must not use the bytes up or let the
                // second attempt through.
                for (int attempt = 0; attempt < 2; ++attempt)
                    QVERIFY_THROWS_EXCEPTION(kv::PictureError, staged.place(QStringLiteral("12-3.png"), refuse));
            } else if (outcome == u"not made") {
                // The source's exception has to surface here with its message intact; thrown from
                // the constructor above, it would miss this handler.
                try {
                    staged.place(QStringLiteral("12-3.png"), letThrough);
                    QFAIL("placed");
                } catch (const kv::Failure &failure) {
                    QCOMPARE(failure.message(), QStringLiteral("the encoding failed"));
                }
            } else if (outcome != u"dropped") {
                QCOMPARE(staged.place(QStringLiteral("12-3.png"), letThrough), named);
                // A second call must return the first name again, not "12-3 (2).png"; the listing
                // below confirms that there is one file.
                if (outcome == u"twice")
                    QCOMPARE(staged.place(QStringLiteral("12-3.png"), letThrough), named);
            }
        }
        QStringList expected;
        if (outcome == u"taken")
            expected << QStringLiteral("12-3.png");
        if (!named.isEmpty())
            expected << named;
        // A blank sorts before a dot, so "12-3 (2).png" comes ahead of "12-3.png", in the order
        // entries() uses.
        expected.sort();
        // The source sleeps for 100 ms, so waiting 300 ms gives an abandoned write time to finish
        // and any file it left time to show up.
        if (outcome == u"dropped")
            QTest::qWait(300);
        QCOMPARE(entries(m_report), expected);
        if (!named.isEmpty())
            QCOMPARE(read(m_report + u'/' + named), bytes);
        if (outcome == u"taken")
            QCOMPARE(read(m_report + QStringLiteral("/12-3.png")), QByteArray("old"));
    }

    // Two names are taken, on Unix the second by a link whose target does not exist. An existence
    // check that follows links calls such a name free, and opening it for writing would create the
    // target, so the link itself must count and the answer is (3).
    void placeBytesNeverOverwrites()
    {
        QVERIFY(write(m_report + QStringLiteral("/12-3.png"), "old"));
#ifdef Q_OS_WIN
        // No dangling link where links take a privilege: a file that is not the picture.
        QVERIFY(write(m_report + QStringLiteral("/12-3 (2).png"), "other"));
#else
        QVERIFY(QFile::link(m_elsewhere + QStringLiteral("/target.png"),
                            m_report + QStringLiteral("/12-3 (2).png")));
#endif
        QCOMPARE(placeBytes(m_report, QStringLiteral("12-3.png"), "new"),
                 QStringLiteral("12-3 (3).png"));
        QCOMPARE(read(m_report + QStringLiteral("/12-3.png")), QByteArray("old"));
        // Still absent, so nothing was written through the link.
        QVERIFY(!QFile::exists(m_elsewhere + QStringLiteral("/target.png")));
        QCOMPARE(read(m_report + QStringLiteral("/12-3 (3).png")), QByteArray("new"));
    }
};

QTEST_GUILESS_MAIN(TestScreenshotPlacement)
#include "tst_screenshotplacement.moc"
