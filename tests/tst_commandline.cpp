/*
 * Checks the parser on argument lists alone, then the entering of a report folder inside this
 * process, and last the built program as a child process with its exit status and output. The data
 * functions supply rows, and the test of the same name runs once per row. The tests share one
 * temporary folder, filled before the first of them, and what one row leaves there is still
 * present for the next. Entering a folder changes the current folder of the whole process, so it
 * is put back after each row.
 */
#include "app/CommandLine.h"
#include "base/Failure.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Action = kv::CommandLine::Action;
// The data tables carry these enums as columns, and Qt Test stores column values by meta type, so
// addColumn and QFETCH need both declared.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(kv::ReplaySound)

// The program's command line: what it asks for, the report folder it enters, and the program
// itself answering --help and --version where there is no display.
class TstCommandLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these two by name: initTestCase runs once before the tests, and cleanup after
    // each test function, once per row where there is a table. Giving either another name would
    // turn it into an ordinary test.
    void initTestCase();
    void cleanup();
    // The suffix _data ties a table to its test, so the two must be renamed together. The order of
    // these declarations is the order in which the tests run.
    void parses_data();
    void replayOptions_data();
    void replayOptions();
    void parses();
    void entersUsableFolder();
    void entersFolderOfFile_data();
    void entersFolderOfFile();
    void refusesFolder_data();
    void refusesFolder();
    void refusesFolderItCannotWrite();
    void programWithoutDisplay_data();
    void programWithoutDisplay();

private:
    // Must stay the first member: the paths below are built from it in declaration order. Its
    // destructor removes the folder with everything the tests made in it.
    QTemporaryDir m_dir;
    // Taken while the object is built, before a test can change the current folder. It is both
    // what cleanup returns to and what a refused folder must leave in place.
    QString m_startFolder = QDir::currentPath();
    // Created empty, which serves two purposes: a file whose folder is to be entered, and a page
    // that --pack must refuse because it has no header to read.
    QString m_reportFile = m_dir.filePath(QStringLiteral("report/index.html"));
    // A finished list of the game "Game", list 7, with one picture.
    QString m_listFolder = m_dir.filePath(QStringLiteral("list"));
};

// A failed check here makes Qt Test skip the tests, so they can rely on the report file, the list
// folder and its picture being there.
void TstCommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir().mkpath(QFileInfo(m_reportFile).path()));
    QFile report(m_reportFile);
    QVERIFY(report.open(QIODevice::WriteOnly));
    QVERIFY(QDir().mkpath(m_listFolder));
    QFile page(m_listFolder + QStringLiteral("/index.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // The hex escapes put exactly these bytes into the page, whatever encoding this source is
    // saved in. The name "Game" and the number 7 are what the expected archive name "Game 7.zip"
    // is put together from.
    page.write("<!DOCTYPE html>\r\n<html><head>\r\n"
               "<title>\xd2\xe5\xf1\xf2\xe8\xf0\xee\xe2\xe0\xed\xe8\xe5 \xe8\xe3\xf0\xfb Game</title>\r\n"
               "</head><body>\r\n<h2></h2>\r\n"
               "<h3>\xce\xf2\xf7\xe5\xf2 \xee\xe1 \xee\xf8\xe8\xe1\xea\xe0\xf5 \xb9 7</h3>\r\n"
               "<tr><td style=\"text-align: center;\"><img src=\"7-1.png\"></td>\r\n");
    page.close();
    // The name has to match the img source in the page above. The write is compared with 7, the
    // length of "picture", so that a short write is noticed here and not as a puzzling failure of
    // --pack.
    QFile picture(m_listFolder + QStringLiteral("/7-1.png"));
    QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write("picture") == 7);
    // Others may look in; the unwritable case needs the folder below reachable.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadOther |
                                                   QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
}

// Runs after a failed row too, so a test that stopped halfway in another folder does not disturb
// the relative paths or the current-folder check of the next one.
void TstCommandLine::cleanup()
{
    QVERIFY(QDir::setCurrent(m_startFolder));
}

void TstCommandLine::parses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("folder");
    // Only the first line of the expected message; parses() checks the hint after it. An empty
    // string means that no problem may be reported.
    QTest::addColumn<QString>("problem");

    QTest::addRow("nothing: the current folder") << QStringList() << Action::Run << QString() << QString();
    QTest::addRow("a folder") << QStringList{"/srv/shots"} << Action::Run << "/srv/shots" << QString();
    QTest::addRow("a folder with blanks and Cyrillic")
        << QStringList{"/srv/скриншоты игры"} << Action::Run << "/srv/скриншоты игры" << QString();
    QTest::addRow("--help") << QStringList{"--help"} << Action::Help << QString() << QString();
    // Help wins over the folder given before it, and the folder is dropped: the result carries an
    // empty one.
    QTest::addRow("-h after a folder") << QStringList{"shots", "-h"} << Action::Help << QString() << QString();
    QTest::addRow("--version") << QStringList{"--version"} << Action::Version << QString() << QString();
    QTest::addRow("-v") << QStringList{"-v"} << Action::Version << QString() << QString();
    // The value is a separate argument here, so the parser has to know that -platform takes one.
    // Otherwise "offscreen" would count as the folder and "shots" as a second one. The next two
    // rows are the other forms: a value joined by "=", and a flag that takes none and must leave
    // "shots" alone.
    QTest::addRow("Qt option with its value")
        << QStringList{"-platform", "offscreen", "shots"} << Action::Run << "shots" << QString();
    QTest::addRow("Qt option with two dashes and =")
        << QStringList{"--style=fusion", "shots"} << Action::Run << "shots" << QString();
    QTest::addRow("Qt flag") << QStringList{"-reverse", "shots"} << Action::Run << "shots" << QString();
    // The same "-v" asks for the version a few rows above; after "--" it is a plain name. A single
    // "-" counts as a name even without that.
    QTest::addRow("a folder named like an option, after --")
        << QStringList{"--", "-v"} << Action::Run << "-v" << QString();
    QTest::addRow("a folder named -") << QStringList{"-"} << Action::Run << "-" << QString();
    QTest::addRow("--capture") << QStringList{"--capture"} << Action::Capture << QString() << QString();
    QTest::addRow("--pack") << QStringList{"--pack"} << Action::Pack << QString() << QString();
    QTest::addRow("--pack after a folder") << QStringList{"shots", "--pack"} << Action::Pack << "shots" << QString();
    // The message names the second folder, the one too many, and the first is not kept in the
    // result either.
    QTest::addRow("--pack, two folders") << QStringList{"--pack", "one", "two"} << Action::Usage << QString()
                                         << "kvetchpad: only one report folder can be given, not also \"two\"";
    QTest::addRow("a capture key and a folder")
        << QStringList{"--capture-key=Meta+F9", "shots"} << Action::Run << "shots" << QString();
    // Three ways for a key to be refused, each with its own reason: text that is no key at all,
    // several combinations in sequence, and a single key without a modifier that would type a
    // character.
    QTest::addRow("a capture key that is no key")
        << QStringList{"--capture-key=Ctrl+Frob"} << Action::Usage << QString()
        << "kvetchpad: the capture key \"Ctrl+Frob\" cannot be used: it is not a key combination";
    QTest::addRow("a capture key sequence")
        << QStringList{"--capture-key=Ctrl+S, Ctrl+D"} << Action::Usage << QString()
        << "kvetchpad: the capture key \"Ctrl+S, Ctrl+D\" cannot be used: give one combination, not a sequence of them";
    QTest::addRow("a capture key that types")
        << QStringList{"--capture-key=e"} << Action::Usage << QString()
        << "kvetchpad: the capture key \"e\" cannot be used: it needs Ctrl, Alt or Meta, unless it is Pause, "
           "Print, Scroll Lock or F1 to F24, which type nothing";
    QTest::addRow("a capture key without value") << QStringList{"--capture-key"} << Action::Usage << QString()
        << "kvetchpad: the option \"--capture-key\" needs a value after \"=\"";
    QTest::addRow("--clip") << QStringList{"--clip"} << Action::Clip << QString() << QString();
    QTest::addRow("a clip key without value") << QStringList{"--clip-key"} << Action::Usage << QString()
        << "kvetchpad: the option \"--clip-key\" needs a value after \"=\"";
    QTest::addRow("a clip key that types")
        << QStringList{"--clip-key=c"} << Action::Usage << QString()
        << "kvetchpad: the capture key \"c\" cannot be used: it needs Ctrl, Alt or Meta, unless it is Pause, "
           "Print, Scroll Lock or F1 to F24, which type nothing";
    // Only one key is given, yet it clashes: the clip key's default takes part in the comparison.
    // A change of that default has to be made here as well.
    QTest::addRow("the capture key on the clip's default")
        << QStringList{"--capture-key=Ctrl+Alt+Shift+C"} << Action::Usage << QString()
        << "kvetchpad: the capture key and the clip key are both \"Ctrl+Alt+Shift+C\"";
    QTest::addRow("both keys the same")
        << QStringList{"--clip-key=Pause", "--capture-key=Pause"} << Action::Usage << QString()
        << "kvetchpad: the capture key and the clip key are both \"Pause\"";
    // 0 and 601 lie just outside the range of 1 to 600. "+5" is refused although it reads as a
    // number, so a sign is not accepted even where the value would fit. The empty text stands for
    // "--replay=", which is an error, while a bare "--replay" is valid and means 30 seconds.
    for (const char *length : {"0", "601", "-5", "+5", "ten", ""})
        QTest::addRow("replay of %s s", length)
            << QStringList{QStringLiteral("--replay=") + QLatin1String(length)} << Action::Usage << QString()
            << QStringLiteral("kvetchpad: the replay length \"%1\" is not a number of seconds from 1 to 600")
                   .arg(QLatin1String(length));
    // The names are case-sensitive, hence "GAME". An empty value after "=" is reported as a wrong
    // name, whereas the row below, without "=", is reported as a missing value.
    for (const char *sound : {"GAME", "off", ""})
        QTest::addRow("replay sound \"%s\"", sound)
            << QStringList{QStringLiteral("--replay-sound=") + QLatin1String(sound)} << Action::Usage << QString()
            << QStringLiteral("kvetchpad: the replay sound \"%1\" is not one of game, all, none").arg(QLatin1String(sound));
    QTest::addRow("replay sound without its value")
        << QStringList{"--replay-sound"} << Action::Usage << QString()
        << "kvetchpad: the option \"--replay-sound\" needs a value after \"=\"";
    QTest::addRow("unknown option") << QStringList{"--folder", "shots"} << Action::Usage << QString()
                                    << "kvetchpad: unknown option \"--folder\"";
    // The option is the last argument, so there is nothing left to take as its value. With "shots"
    // after it, "shots" would be the style and not the folder.
    QTest::addRow("Qt option without its value") << QStringList{"-style"} << Action::Usage << QString()
                                                 << "kvetchpad: the option \"-style\" needs a value";
    QTest::addRow("two folders") << QStringList{"one", "two"} << Action::Usage << QString()
                                 << "kvetchpad: only one report folder can be given, not also \"two\"";
    // Without a value this is an action of its own; with one, as in the next row, it is a setting
    // for an ordinary run and a folder may follow.
    QTest::addRow("--tracker") << QStringList{"--tracker"} << Action::Tracker << QString() << QString();
    // Plain http passes here because the host is 127.0.0.1. The last row of this table has the
    // same form with a remote host and is refused.
    QTest::addRow("a tracker for the run and a folder")
        << QStringList{"--tracker=redmine:http://127.0.0.1:3300/projects/game", "shots"} << Action::Run << "shots"
        << QString();
    // The address has a colon of its own, so the text before the first colon is "https", which is
    // none of the three kinds. The message therefore asks for the form and does not complain about
    // the address.
    QTest::addRow("a tracker without its kind")
        << QStringList{"--tracker=https://redmine.example.org/projects/game"} << Action::Usage << QString()
        << "kvetchpad: Трекер задаётся как ВИД:АДРЕС, где ВИД — redmine, gitlab или jira, "
           "например redmine:https://redmine.example.org/projects/game.";
    QTest::addRow("a tracker reached without encryption")
        << QStringList{"--tracker=redmine:http://redmine.example.org/projects/game"} << Action::Usage << QString()
        << "kvetchpad: Адрес «http://redmine.example.org/projects/game» без шифрования (http): ключ API ушёл бы "
           "по сети открытым. Нужен адрес https://; http допустим только для этого компьютера (127.0.0.1, ::1, "
           "localhost).";
}

// Covers the fields that parses() does not look at. An option that was not given shows as 0
// seconds, an empty key sequence and the game's sound.
void TstCommandLine::replayOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QKeySequence>("clipKey");
    QTest::addColumn<kv::ReplaySound>("sound");
    const auto game = kv::ReplaySound::Game;
    QTest::addRow("neither") << QStringList{"shots"} << 0 << QKeySequence() << game;
    // A bare --replay means 30 seconds, and "shots" stays the folder: a length is taken only after
    // "=".
    QTest::addRow("--replay") << QStringList{"--replay", "shots"} << 30 << QKeySequence() << game;
    QTest::addRow("--replay=10") << QStringList{"--replay=10"} << 10 << QKeySequence() << game;
    QTest::addRow("the longest") << QStringList{"--replay=600"} << 600 << QKeySequence() << game;
    // The clip key is compared as a key sequence and not as text, so the spelling "Meta+F10" has
    // to be understood as the Meta modifier with F10.
    QTest::addRow("a clip key") << QStringList{"--clip-key=Meta+F10", "--replay=5"} << 5
                                << QKeySequence(Qt::META | Qt::Key_F10) << game;
    QTest::addRow("all the sound") << QStringList{"--replay-sound=all", "--replay"} << 30 << QKeySequence()
                                   << kv::ReplaySound::All;
    QTest::addRow("no sound") << QStringList{"--replay=5", "--replay-sound=none"} << 5 << QKeySequence()
                              << kv::ReplaySound::None;
    // A repeated option is no error; the later one replaces the earlier. The 0 also shows that
    // choosing a sound does not switch the replay on.
    QTest::addRow("the last one given") << QStringList{"--replay-sound=none", "--replay-sound=game"} << 0
                                        << QKeySequence() << game;
}

void TstCommandLine::replayOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, seconds);
    QFETCH(QKeySequence, clipKey);
    QFETCH(kv::ReplaySound, sound);
    const kv::CommandLine line = kv::parseCommandLine(arguments);
    // Compared first, so that a refused command line shows up as a wrong action and not as a
    // confusing difference in one of the fields below.
    QCOMPARE(line.action, Action::Run);
    QCOMPARE(line.replaySeconds, seconds);
    QCOMPARE(line.clipKey, clipKey);
    QCOMPARE(line.replaySound, sound);
}

void TstCommandLine::parses()
{
    QFETCH(QStringList, arguments);
    QFETCH(Action, action);
    QFETCH(QString, folder);
    QFETCH(QString, problem);
    const kv::CommandLine line = kv::parseCommandLine(arguments);
    QCOMPARE(line.action, action);
    QCOMPARE(line.folder, folder);
    if (problem.isEmpty()) {
        QVERIFY(line.problem.isEmpty());
    } else {
        // The problem has to be two lines exactly. Everything after the first line break is
        // compared with the hint, so a third line or a line break at the end would fail.
        QCOMPARE(line.problem.section(u'\n', 0, 0), problem);
        QCOMPARE(line.problem.section(u'\n', 1), QStringLiteral("Try \"kvetchpad --help\" for more information."));
    }
}

void TstCommandLine::entersUsableFolder()
{
    const QString folder = m_dir.filePath(QStringLiteral("скриншоты игры"));
    QVERIFY(QDir().mkpath(folder));
    kv::enterReportFolder(folder);
    // The current folder is reported with symbolic links resolved. The canonical path makes the
    // comparison hold even where the temporary folder is reached through a link.
    QCOMPARE(QDir::currentPath(), QFileInfo(folder).canonicalFilePath());
}

void TstCommandLine::refusesFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::addRow("missing") << "missing" << "No such file or directory";
    QTest::addRow("below a missing folder") << "missing/shots" << "No such file or directory";
    // It looks like a file in a report folder, but falling back to the containing folder does not
    // help when that is missing as well.
    QTest::addRow("a file below a missing folder") << "missing/index.html" << "No such file or directory";
    // A pipe exists but is neither a folder nor a regular file, so it must not be replaced by the
    // folder it lies in, as a report or a screenshot would be.
    QTest::addRow("a pipe") << "pipe" << "Not a directory";
}

void TstCommandLine::refusesFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QByteArray pipe = QFile::encodeName(m_dir.filePath(QStringLiteral("pipe")));
    // Runs once per row while the pipe stays in the shared folder, so from the second row on
    // mkfifo fails with EEXIST, which is accepted.
    QVERIFY(::mkfifo(pipe.constData(), 0600) == 0 || errno == EEXIST);
    const QString folder = m_dir.filePath(name);
    try {
        kv::enterReportFolder(folder);
        QFAIL("the folder was accepted");
    } catch (const kv::Failure &failure) {
        QCOMPARE(failure.message(),
                 QStringLiteral("kvetchpad: the report folder \"%1\" cannot be used: %2").arg(folder, reason));
    }
    // A refusal must leave the process where it was, with no half-done change of folder.
    QCOMPARE(QDir::currentPath(), m_startFolder);
}

void TstCommandLine::entersFolderOfFile_data()
{
    // Both columns are relative to the temporary folder, which the test makes the current one
    // before it enters anything.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");

    QTest::addRow("the report") << "скриншоты игры/index.html" << "скриншоты игры";
    QTest::addRow("a screenshot") << "скриншоты игры/crash 1.png" << "скриншоты игры";
    // The folder wanted is the one that holds the link, not the one that holds its target.
    // Resolving the link first would end in "скриншоты игры".
    QTest::addRow("a link to a file in another folder") << "links/index.html" << "links";
    QTest::addRow("a name in the current folder") << "./index.html" << ".";
}

// The desktop entry passes the file a tester opened the program with: the report goes beside it.
void TstCommandLine::entersFolderOfFile()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    const QDir dir(m_dir.path());
    // Repeated for each row without harm: mkpath succeeds on folders that exist, and opening for
    // writing only empties the files again.
    for (const char *name : {"скриншоты игры", "links"})
        QVERIFY(dir.mkpath(QString::fromUtf8(name)));
    for (const char *name : {"скриншоты игры/index.html", "скриншоты игры/crash 1.png", "index.html"}) {
        QFile made(dir.filePath(QString::fromUtf8(name)));
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    // The result is not checked because the link outlives the row: from the second row on it
    // already exists and the call returns false.
    QFile::link(dir.filePath(QStringLiteral("скриншоты игры/index.html")), dir.filePath(QStringLiteral("links/index.html")));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    kv::enterReportFolder(file);
    QCOMPARE(QDir::currentPath(), QFileInfo(dir.filePath(folder)).canonicalFilePath());
}

// Permission bits do not stop root, so the check runs in a child that gives up root.
void TstCommandLine::refusesFolderItCannotWrite()
{
    const QString folder = m_dir.filePath(QStringLiteral("read-only"));
    QVERIFY(QDir().mkpath(folder));
    // Mode 0555 leaves the folder readable and enterable, so the missing write permission is the
    // only ground for refusing it.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    // The child sends its outcome through this pipe. A failed check in the child would be recorded
    // in its own copy of the test and never reach this one.
    int channel[2];
    QVERIFY(::pipe(channel) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(channel[0]);
        // The group goes first, since a process that has given up root may no longer change it.
        // Where the test has no right to change its ids, the child ends with 3 and the test fails
        // at the comparison of the exit status.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            _exit(3);
        // Stays as it is when nothing is thrown, so an accepted folder reaches the parent as text
        // that differs from the expected message.
        QByteArray message = "accepted";
        try {
            kv::enterReportFolder(folder);
        } catch (const kv::Failure &failure) {
            message = failure.message().toUtf8();
        }
        const ssize_t written = ::write(channel[1], message.constData(), size_t(message.size()));
        // _exit skips destructors and exit handlers. A normal exit or a return from here would let
        // the child carry on with the tests or remove the temporary folder the parent still uses.
        _exit(written == message.size() ? 0 : 4);
    }
    ::close(channel[1]);
    QByteArray message;
    char buffer[512];
    // read returns 0 only when no write end is open any more: the parent has closed its own above,
    // and the child's goes with its exit. Left open in the parent, it would make this loop wait
    // forever.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only after a normal end, so this comes before it is read. 3
    // then stands for ids that could not be changed and 4 for a message not fully written.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(QString::fromUtf8(message),
             QStringLiteral("kvetchpad: the report folder \"%1\" cannot be used: Permission denied").arg(folder));
}

void TstCommandLine::programWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // For both texts, an empty value means that nothing may be printed there, and any other value
    // is the beginning the output must have. That is why the help needs only its first line here.
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::addRow("--version") << QStringList{"--version"} << 0 << "kvetchpad 1.0.2\n" << QString();
    QTest::addRow("--help") << QStringList{"--help"} << 0 << "Usage: kvetchpad [--capture-key=KEYS] [--clip-key=KEYS] [--replay[=SECONDS]]\n" << QString();
    // An unusable folder ends an ordinary run with 2, like a wrong option. Under --pack, further
    // down, the same folder and the same message end with 1.
    QTest::addRow("missing folder") << QStringList{"/nonexistent/shots"} << 2 << QString()
                                    << "kvetchpad: the report folder \"/nonexistent/shots\" cannot be used: "
                                       "No such file or directory\n";
    QTest::addRow("unknown option") << QStringList{"--bogus"} << 2 << QString()
                                    << "kvetchpad: unknown option \"--bogus\"\n";
    QTest::addRow("a capture key that types") << QStringList{"--capture-key=Return"} << 2 << QString()
                                              << "kvetchpad: the capture key \"Return\" cannot be used: it needs Ctrl";
    QTest::addRow("no display") << QStringList() << 3 << QString()
                                << "kvetchpad: cannot show its windows: no display (DISPLAY or WAYLAND_DISPLAY) can be reached\n";
    // The desktop entry's %f: a file is taken for its folder, and the program goes on to its windows.
    QTest::addRow("a file, no display") << QStringList{m_reportFile} << 3 << QString()
                                        << "kvetchpad: cannot show its windows: no display";
    // The test looks for this row by its name and sets WAYLAND_DISPLAY for it, so the name must be
    // the same in both places. The variable is set but nothing listens there, which has to count
    // as no display.
    QTest::addRow("a Wayland socket that is gone")
        << QStringList{"-style=fusion"} << 3 << QString() << "kvetchpad: cannot show its windows: no display";
    // These two rows depend on their order. The first leaves "Game 7.zip" in the list folder, so
    // the second, given the page instead of the folder, has to choose "Game 7 (2).zip". Run alone,
    // the second would get the first name and fail.
    QTest::addRow("--pack") << QStringList{"--pack", m_listFolder} << 0 << m_listFolder + "/Game 7.zip\n" << QString();
    QTest::addRow("--pack, the list's page given")
        << QStringList{"--pack", m_listFolder + "/index.html"} << 0 << m_listFolder + "/Game 7 (2).zip\n" << QString();
    QTest::addRow("--pack, a page without a list's header")
        << QStringList{"--pack", m_reportFile} << 1 << QString()
        << "Не удалось прочитать заголовок баг-листа в \"index.html\"";
    QTest::addRow("--pack, a missing folder")
        << QStringList{"--pack", "/nonexistent/shots"} << 1 << QString()
        << "kvetchpad: the report folder \"/nonexistent/shots\" cannot be used: No such file or directory\n";
    // This row and the next hold only while the user running the tests has no bug list open in the
    // program.
    QTest::addRow("--capture without a running list")
        << QStringList{"--capture"} << 1 << QString()
        << "kvetchpad: no Kvetchpad of this user has a bug list open to capture into";
    QTest::addRow("--clip without a running list")
        << QStringList{"--clip"} << 1 << QString()
        << "kvetchpad: no Kvetchpad of this user has a bug list open to save a clip into";
}

// The help and version must not need a display, nor start the program; without a display,
// and for --capture with nothing to capture into, one line says why.
void TstCommandLine::programWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go as well: a value such as "offscreen", common where tests run,
    // would let the program open its windows without a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (QTest::currentDataTag() == QLatin1String("a Wayland socket that is gone"))
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_dir.filePath(QStringLiteral("wayland-gone")));
    program.setProcessEnvironment(environment);
    // KV_BUILD_DIR must name the build folder. When it is unset the path becomes "/app/kvetchpad",
    // and if nothing can be started there, the check below reports the process error.
    program.start(qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad"), arguments);
    QVERIFY2(program.waitForFinished(30000), qPrintable(program.errorString()));
    // A crash is ruled out first, because the exit code is meaningful only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString complained = QString::fromLocal8Bit(program.readAllStandardError());
    if (out.isEmpty())
        QCOMPARE(printed, QString());
    else
        QVERIFY2(printed.startsWith(out), qPrintable(printed));
    // Taking off the final line break must leave exactly the path of the archive, so --pack may
    // print nothing else, and the file it names must really be there.
    if (arguments.contains(QStringLiteral("--pack")) && status == 0)
        QVERIFY(QFile::exists(printed.chopped(1)));
    if (err.isEmpty())
        QCOMPARE(complained, QString());
    else
        QVERIFY2(complained.startsWith(err), qPrintable(complained));
    // The comparison above covers only the beginning of the text. Counting line breaks makes sure
    // that no second line, from the program or from a library it uses, follows the message.
    if (status == kv::captureExitStatus || status == kv::noDisplayExitStatus)
        QCOMPARE(complained.count(u'\n'), 1);
}

// Starts the tests with a core application and no GUI, so they too can run where there is no
// display.
QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
