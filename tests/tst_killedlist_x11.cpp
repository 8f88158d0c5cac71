/*
 * Starts a private X server, then drives the program through xdotool while keeping a model of what
 * was typed: the saved bugs, and every state the bug on screen has passed through. After each
 * SIGKILL it parses the page from disk, reads the draft, and compares both with that model, which
 * then becomes the starting point of the next run. The page has to be checked before the draft,
 * because it settles whether the last bug was saved. A failure anywhere below the test slot is
 * thrown as Broken, and unwinding stops the program.
 */
#include "base/HeldFolder.h"
#include "report/BugDraft.h"
#include "report/Cp1251.h"
#include "report/DraftFile.h"
#include "report/ListJournal.h"
#include "report/ReportBlocks.h"
#include "report/ReportCounters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The real program on a real X server, typed into as a tester types, killed with SIGKILL at
// random moments of one list over several runs and then finished: the page holds every saved
// bug once, in order, under headings without gaps; the bug on screen at each kill comes back as
// its draft last held it, at most about a second behind; the statistics count every bug.
//
// The choices of a run come from a seed printed at its start; KV_KILLTEST_SEED repeats them.

namespace {

using Clock = QElapsedTimer;

// The draft is written at most about a second behind the screen; the rest covers keystrokes on
// their way from the X server into the program and the write itself.
constexpr qint64 draftAllowanceMs = 1000 + 400;
// Both limits are generous because the waits poll and return as soon as the event is seen; the
// full time is spent when something has failed.
constexpr int windowTimeoutMs = 30000;
constexpr int pageTimeoutMs = 15000;
// Two marks for BugState::sentBy. `always` is below any clock reading, so such a state counts as
// long on screen at every kill; `never` is left out when the state the draft must have reached is
// chosen.
constexpr qint64 never = std::numeric_limits<qint64>::max();
constexpr qint64 always = std::numeric_limits<qint64>::min();

const QString listNumber = QStringLiteral("7");
// startRound() types these fields and readPage() builds the expected header from them, so both
// sides change together.
const kv::ReportHeader listFields{listNumber, QStringLiteral("Ezhik 2"), QStringLiteral("Tester"),
                                  QStringLiteral("15.12")};
const QByteArray reportName = QByteArrayLiteral("index.html");

// Client sizes of the program's windows, and where their controls are.
constexpr int startWindowWidth = 242;
// The windows are searched for by one title, so the width is what tells them apart. The question
// about an unfinished list is recognised by having neither of these widths.
constexpr int bugWindowWidth = 577;
// The points are relative to the window's client area, as xdotool's --window takes them. Moving a
// control in the program means moving its point here.
const QPoint memoPoint(430, 190);
const QPoint severityPoint(490, 346);
const QPoint nextPoint(412, 388);
const QPoint finishPoint(524, 388);
const QPoint createPoint(56, 148);
const QPoint enjoyPoint(117, 148);
// Number, game, tester and date, in the order of values[] in startRound().
const QPoint fieldPoints[] = {{160, 18}, {170, 50}, {150, 82}, {120, 114}};

// QFAIL merely returns from the function it stands in, which would let the callers go on. An
// exception leaves all of them at once, and the destructor of KilledList kills the program on the
// way.
struct Broken : std::runtime_error {
    explicit Broken(const QString &what) : std::runtime_error(what.toStdString()) {}
};

QByteArray cp(const QString &text)
{
    return kv::toCp1251(text);
}

// The description as the page holds it.
QByteArray pageText(QString text)
{
    // The memo's line break is a single character and the page's is two, so "a\nb" is looked for
    // as a, CR, LF, b.
    return cp(text.replace(u'\n', QStringLiteral("\r\n")));
}

// Line breaks are spelled out so that a description stays on one line of the log.
QString shown(QString text)
{
    return u'"' + text.replace(u'\n', QStringLiteral("\\n")) + u'"';
}

// An X server of the test's own, without a window manager. It dies with the test. It must not
// reset when its last client goes, the killed program: the next run would connect during the
// reset and fail.
class XServer {
public:
    // The object owns a process by its bare id; a copy would signal and reap the same id a second
    // time.
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    XServer() = default;

    ~XServer()
    {
        // The id is -1 before start() and after a failed fork. The test matters, because kill()
        // with -1 signals every process the user may signal. Waiting afterwards reaps the child.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The display's name, ":N".
    QString start(const QString &program)
    {
        // With -displayfd the server picks a free display number itself and writes it to this pipe
        // once it is ready, so the test needs neither a fixed number nor a guess at the start-up
        // time.
        int fds[2];
        if (::pipe(fds) != 0)
            throw Broken(QStringLiteral("no pipe for Xvfb"));
        // The arguments are made ready before the fork, so that the child need not allocate memory
        // between fork and exec.
        const QByteArray path = QFile::encodeName(program);
        const QByteArray fd = QByteArray::number(fds[1]);
        // Taken before the fork, for the child to compare with.
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl() took effect, the death signal would never come.
            // The child then has another parent, which is noticed here, and it leaves by itself.
            if (::getppid() != parent)
                ::_exit(127);
            ::close(fds[0]);
            // The server's chatter is dropped. The pipe's write end is left open, for it has to
            // survive the exec.
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(path.constData(), "Xvfb", "-displayfd", fd.constData(), "-nolisten", "tcp", "-noreset", "-screen",
                    "0", "1280x1024x24", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent's copy of the write end is closed by now. Otherwise a server that dies at
        // once would leave read() waiting for ever instead of meeting the end of the pipe. The
        // reply "99" and a newline becomes ":99".
        QByteArray number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        // The pipe ended without a digit: the fork or the exec failed, or the server gave up.
        if (number.isEmpty())
            throw Broken(QStringLiteral("Xvfb did not start"));
        return u':' + QString::fromLatin1(number);
    }

private:
    pid_t m_pid = -1;
};

struct Window {
    QString id;
    int width = 0;
};

// xdotool on the test's display. It types a letter that the keymap lacks (any Cyrillic one) by
// binding it to a spare key for that keystroke alone, and the program, reading the changed
// keymap a moment late, then gets another letter or none: the test types Latin letters only.
class Desktop {
public:
    explicit Desktop(const QString &display)
    {
        // DISPLAY is set in a copy that is handed to the child processes; the test's own
        // environment stays as it was.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), display);
    }

    const QProcessEnvironment &environment() const { return m_environment; }

    // Returns without waiting, so that the program can be killed while keys are still being sent.
    // The caller owns the process and has to wait for it.
    std::unique_ptr<QProcess> startXdotool(const QStringList &arguments) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        process->start(QStringLiteral("xdotool"), arguments);
        return process;
    }

    // Its standard output, or nothing when it failed.
    std::optional<QByteArray> xdotool(const QStringList &arguments) const
    {
        const std::unique_ptr<QProcess> process = startXdotool(arguments);
        if (!process->waitForFinished(20000)) {
            // A hung xdotool is killed and waited for, so that it cannot send anything later.
            process->kill();
            process->waitForFinished();
            return std::nullopt;
        }
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            return std::nullopt;
        return process->readAllStandardOutput();
    }

    // For commands that have to succeed. Searches use xdotool() directly, since finding nothing
    // also makes it fail.
    void act(const QStringList &arguments) const
    {
        if (!xdotool(arguments))
            throw Broken(QStringLiteral("xdotool %1 failed").arg(arguments.join(u' ')));
    }

    // The program's visible windows with their client widths.
    QList<Window> windowsOf(qint64 pid) const
    {
        // An empty list covers both "no window yet" and a failed search, so a caller that polls
        // just asks again.
        QList<Window> windows;
        const std::optional<QByteArray> ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--pid"), QString::number(pid),
                                                       QStringLiteral("--name"), QStringLiteral("^Kvetchpad v1.0$")});
        if (!ids)
            return windows;
        for (const QByteArray &id : ids->split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            const std::optional<QByteArray> geometry
                = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id)});
            // A window can vanish between the search and this question; it is then left out.
            if (!geometry)
                continue;
            Window window{QString::fromLatin1(id.trimmed())};
            for (const QByteArray &line : geometry->split('\n')) {
                // With --shell the answer comes as lines such as "WIDTH=577"; six characters are
                // skipped and 577 is left.
                if (line.startsWith("WIDTH="))
                    window.width = line.mid(6).toInt();
            }
            windows << window;
        }
        return windows;
    }

    // Gives the arguments and does not run them, so that callers can append keys to the same
    // command: one xdotool run then clicks and types in order. Buttons 4 and 5 are the wheel, up
    // and down.
    QStringList clickAt(const Window &window, QPoint point, int button = 1) const
    {
        return {QStringLiteral("mousemove"), QStringLiteral("--window"), window.id, QString::number(point.x()),
                QString::number(point.y()), QStringLiteral("click"), QString::number(button)};
    }

private:
    QProcessEnvironment m_environment;
};

// One bug as the page shows it.
struct PageBug {
    int ordinal = 0;
    QByteArray description;
    int severity = -1;
};

struct Page {
    QList<PageBug> bugs;
    QByteArray closing;
    bool finished = false;
};

// Reads the page as this list must have written it: its header once, then whole bug blocks,
// then the closing block or nothing. The typed descriptions hold no mark-up, so a block's parts
// can be told apart by the texts around them.
Page readPage(const QByteArray &bytes)
{
    // The expected header comes from the program's own ReportBlocks, while the texts around a bug
    // are written out below, so a change in a bug's layout shows up here.
    const QByteArray header = kv::ReportBlocks::header(listFields);
    if (!bytes.startsWith(header))
        throw Broken(QStringLiteral("the page does not start with the list's header:\n") + QString::fromLatin1(bytes.left(600)));
    const QByteArray headingStart = "<tr><th style=\"text-align: center;\" colspan=\"2\">" + cp(QStringLiteral("Баг № "))
                                    + cp(listNumber) + '-';
    // The image source is empty because these bugs have no screenshot.
    const QByteArray afterHeading = "</th></tr>\r\n<tr><td style=\"text-align: center;\"><img src=\"\"></td>\r\n<td>\r\n";
    const QByteArray beforeSeverity = cp(QStringLiteral("<br><br><b>Степень бага:</b> "));
    const QByteArray blockEnd = "\r\n</td></tr>\r\n";
    const QByteArray closingStart = "</tbody></table></div>\r\n";

    Page page;
    // At the top of each pass this stands on the boundary between two blocks. malformed() holds it
    // by reference and so reports the place reached when it is called.
    qsizetype at = header.size();
    const auto malformed = [&](const char *what) {
        return Broken(QStringLiteral("the page is not whole at byte %1 (%2): %3")
                          .arg(at)
                          .arg(QLatin1String(what), QString::fromLatin1(bytes.mid(at, 200))));
    };
    while (at < bytes.size()) {
        if (bytes.mid(at).startsWith(closingStart)) {
            // Everything from here to the end of the file is kept, for finish() to compare whole.
            // A page that ends on a boundary without this block counts as unfinished, not as
            // broken.
            page.closing = bytes.mid(at);
            page.finished = true;
            break;
        }
        if (!bytes.mid(at).startsWith(headingStart))
            throw malformed("neither a bug nor the closing block");
        at += headingStart.size();
        const qsizetype headingEnd = bytes.indexOf(afterHeading, at);
        if (headingEnd < 0)
            throw malformed("heading");
        PageBug bug;
        bool ok = false;
        // The list number and its dash are already behind, so a heading "7-12" leaves "12" to be
        // read.
        bug.ordinal = bytes.mid(at, headingEnd - at).toInt(&ok);
        if (!ok)
            throw malformed("heading number");
        at = headingEnd + afterHeading.size();
        const qsizetype severityAt = bytes.indexOf(beforeSeverity, at);
        if (severityAt < 0)
            throw malformed("severity");
        bug.description = bytes.mid(at, severityAt - at);
        at = severityAt + beforeSeverity.size();
        const qsizetype end = bytes.indexOf(blockEnd, at);
        if (end < 0)
            throw malformed("end of bug");
        const QByteArray severity = bytes.mid(at, end - at);
        // The severity is recovered as its index in the program's table. A text that matches no
        // entry leaves -1 and is rejected below.
        for (int i = 0; i < kv::severityTexts().size(); ++i) {
            if (cp(kv::severityTexts().at(i)) == severity)
                bug.severity = i;
        }
        if (bug.severity < 0)
            throw malformed("severity text");
        at = end + blockEnd.size();
        page.bugs << bug;
    }
    // The third block has to be headed 7-3, and so on: a lost, repeated or misplaced bug breaks
    // the row.
    for (qsizetype i = 0; i < page.bugs.size(); ++i) {
        if (page.bugs.at(i).ordinal != i + 1)
            throw Broken(QStringLiteral("bug %1 of the page is headed %2-%3").arg(i + 1).arg(listNumber).arg(page.bugs.at(i).ordinal));
    }
    return page;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Broken(QStringLiteral("cannot read ") + path);
    return file.readAll();
}

// The bug on screen as it was at one moment: a draft written then holds exactly this.
struct BugState {
    // m_states holds these oldest first, and a draft is accepted if it equals one that is recent
    // enough.
    QString text;
    int severity = int(kv::defaultSeverity);
    // When the keystrokes that made it had certainly been sent; `never` while unknown.
    qint64 sentBy = always;
};

struct SavedBug {
    QString text;
    int severity = int(kv::defaultSeverity);
};

// run() takes each of these as the moment of two kills; play() turns it into steps.
enum class Moment { WhileTyping, AfterPause, AfterNextClick, AfterNextSaved, AfterSeverity, RightAfterStart };

QString momentName(Moment moment)
{
    switch (moment) {
    case Moment::WhileTyping: return QStringLiteral("while typing");
    case Moment::AfterPause: return QStringLiteral("after a pause");
    case Moment::AfterNextClick: return QStringLiteral("right after a click on Next");
    case Moment::AfterNextSaved: return QStringLiteral("as Next's bug reached the page");
    case Moment::AfterSeverity: return QStringLiteral("after a severity change");
    case Moment::RightAfterStart: return QStringLiteral("as the bug entry window appeared");
    }
    return {};
}

// One list, typed over several runs of the program; what the tester did, and what the page and
// the draft must therefore hold.
class KilledList {
public:
    // The desktop is kept by reference and has to outlive the list. All random choices are drawn
    // from one generator with this seed, in program order, so an added draw changes every choice
    // after it.
    KilledList(const Desktop &desktop, QString program, QString folder, quint32 seed)
        : m_desktop(desktop), m_program(std::move(program)), m_folder(std::move(folder)), m_random(seed)
    {
        // One clock serves all runs, so the times of keystrokes and kills can be compared
        // directly.
        m_clock.start();
        if (kv::HeldFolder::open(m_folder, m_held) != 0)
            throw Broken(QStringLiteral("cannot open ") + m_folder);
    }

    ~KilledList() { stopProgram(); }

    void run()
    {
        const QList<Moment> each{Moment::WhileTyping,    Moment::AfterPause,    Moment::AfterNextClick,
                                 Moment::AfterNextSaved, Moment::AfterSeverity, Moment::RightAfterStart};
        QList<Moment> moments;
        // Shuffling within each pass varies the order from seed to seed and still gives each
        // moment twice, twelve kills in all.
        for (int pass = 0; pass < 2; ++pass) {
            QList<Moment> some = each;
            std::shuffle(some.begin(), some.end(), m_random);
            moments += some;
        }
        for (int round = 0; round < moments.size(); ++round) {
            // The first round creates the list; the later ones answer the question and continue
            // it.
            startRound(round == 0);
            play(moments.at(round));
            const qint64 killedAt = kill();
            checkAfterKill(round, moments.at(round), killedAt);
        }
        finish();
    }

private:
    qint64 now() const { return m_clock.elapsed(); }
    QString report() const { return m_folder + QStringLiteral("/index.html"); }
    // There is always a last state: the list starts with one, and each reset puts one in.
    const BugState &current() const { return m_states.last(); }

    void startRound(bool first)
    {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment environment = m_desktop.environment();
        // Set explicitly, so that a platform chosen in the surrounding environment cannot keep the
        // program off the X server.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process->setProcessEnvironment(environment);
        // Both channels are read together when a failure message quotes the program's output.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(m_program, {m_folder});
        if (!m_process->waitForStarted())
            throw Broken(QStringLiteral("the program did not start"));
        if (first) {
            const Window start = waitForWindow([](const Window &w) { return w.width == startWindowWidth; },
                                               QStringLiteral("the start window"));
            // Without a window manager no one gives a new window the keyboard focus, so the test
            // does it before typing.
            m_desktop.act({QStringLiteral("windowfocus"), QStringLiteral("--sync"), start.id});
            const QString values[] = {listFields.number, listFields.game, listFields.tester, listFields.date};
            for (int i = 0; i < 4; ++i)
                m_desktop.act(m_desktop.clickAt(start, fieldPoints[i])
                              << QStringLiteral("type") << QStringLiteral("--delay") << QStringLiteral("12") << values[i]);
            m_desktop.act(m_desktop.clickAt(start, createPoint));
        } else {
            const Window question = waitForWindow(
                [](const Window &w) { return w.width != startWindowWidth && w.width != bugWindowWidth; },
                QStringLiteral("the question whether to continue the unfinished list"));
            m_desktop.act({QStringLiteral("windowfocus"), QStringLiteral("--sync"), question.id});
            // Return presses the default button, after which the bug entry window is expected.
            m_desktop.act({QStringLiteral("key"), QStringLiteral("Return")});
        }
        m_window = waitForWindow([](const Window &w) { return w.width == bugWindowWidth; },
                                 QStringLiteral("the bug entry window"));
        m_desktop.act({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window.id});
        // This is a new window, so the next typing has to click into the memo first.
        m_memoFocused = false;
    }

    Window waitForWindow(const std::function<bool(const Window &)> &wanted, const QString &what)
    {
        Clock waited;
        waited.start();
        while (waited.elapsed() < windowTimeoutMs) {
            // No event loop runs here, so QProcess learns of an exit through waitForFinished(0).
            // That call gives false for a process already known to have ended, hence the look at
            // the state as well.
            if (m_process->waitForFinished(0) || m_process->state() != QProcess::Running)
                throw Broken(QStringLiteral("the program ended (status %1) while the test waited for %2; its output: %3")
                                 .arg(m_process->exitCode())
                                 .arg(what, QString::fromLocal8Bit(m_process->readAll())));
            for (const Window &window : m_desktop.windowsOf(m_process->processId())) {
                if (wanted(window))
                    return window;
            }
            QThread::msleep(20);
        }
        // The time is up. The message gathers what tells a slow program from a stuck one or from a
        // dead X server.
        QStringList seen;
        for (const Window &window : m_desktop.windowsOf(m_process->processId()))
            seen << QStringLiteral("%1 wide").arg(window.width);
        QFile state(QStringLiteral("/proc/%1/stat").arg(m_process->processId()));
        const QByteArray processState = state.open(QIODevice::ReadOnly) ? state.readAll() : QByteArray();
        throw Broken(QStringLiteral("%1 did not appear within %2 s; the program shows: %3; the folder holds: %4; "
                                   "the X server answers: %5; the program's state: %6; its output: %7")
                         .arg(what)
                         .arg(windowTimeoutMs / 1000)
                         .arg(seen.isEmpty() ? QStringLiteral("no window") : seen.join(QStringLiteral(", ")),
                              QDir(m_folder).entryList(QDir::Files | QDir::Hidden).join(QStringLiteral(", ")),
                              m_desktop.xdotool({QStringLiteral("getdisplaygeometry")}) ? QStringLiteral("yes")
                                                                                         : QStringLiteral("no"),
                              QString::fromLocal8Bit(processState),
                              QString::fromLocal8Bit(m_process->readAll())));
    }

    // Chooses the next piece to type from the state of the bug on screen. It is not recorded until
    // typed() is called.
    QString chunk()
    {
        static const QStringList words{
            QStringLiteral("alpha"), QStringLiteral("zhuk"),  QStringLiteral("beta"),  QStringLiteral("yolka"),
            QStringLiteral("gamma"), QStringLiteral("Shchit"), QStringLiteral("delta"), QStringLiteral("Yula"),
            QStringLiteral("omega"), QStringLiteral("ekho"),  QStringLiteral("kappa"), QStringLiteral("zeta42"),
        };
        // An empty bug begins with "b1 ", "b2 " and so on, which makes every description unique;
        // finish() relies on that. A number is spent whenever the screen is empty, so after a lost
        // draft it runs ahead of the bug's ordinal.
        if (current().text.isEmpty())
            return QStringLiteral("b%1 ").arg(++m_bugsBegun);
        // About one piece in six is a line break, but not at the start of a bug and not twice in a
        // row.
        if (!current().text.endsWith(u'\n') && m_random.bounded(6) == 0)
            return QStringLiteral("\n");
        QString text;
        // The count, one to three, is drawn once in the initialiser. Drawn in the condition it
        // would change on every pass.
        for (int i = 0, n = 1 + int(m_random.bounded(3)); i < n; ++i)
            text += words.at(int(m_random.bounded(words.size()))) + u' ';
        return text;
    }

    QStringList typing(const QString &text)
    {
        QStringList arguments;
        if (!m_memoFocused) {
            // The click can put the caret in the middle of the text, so ctrl+End follows it; the
            // model assumes that typing is appended.
            arguments << m_desktop.clickAt(m_window, memoPoint) << QStringLiteral("key") << QStringLiteral("ctrl+End");
            m_memoFocused = true;
        }
        if (text == u"\n")
            arguments << QStringLiteral("key") << QStringLiteral("Return");
        else
            arguments << QStringLiteral("type") << QStringLiteral("--delay") << QStringLiteral("12") << text;
        return arguments;
    }

    // Every character typed is a state the draft may have caught.
    void typed(const QString &text, qint64 sentBy)
    {
        // Typing "ab" after "x" adds the states "xa" and "xab". They share one time, that of the
        // last keystroke, so an early character is judged leniently.
        for (const QChar c : text)
            m_states << BugState{current().text + c, current().severity, sentBy};
    }

    void type(const QString &text)
    {
        m_desktop.act(typing(text));
        // The clock is read after xdotool has returned, when the keys have certainly been sent.
        // Read before, the time would be too early and the draft could be blamed for text not yet
        // typed.
        typed(text, now());
    }

    void typeSome(int chunks)
    {
        for (int i = 0; i < chunks; ++i)
            type(chunk());
    }

    void changeSeverity()
    {
        const bool up = m_random.bounded(2) == 0;
        // One wheel step up moves to the previous severity and one step down to the next.
        m_desktop.act(m_desktop.clickAt(m_window, severityPoint, up ? 4 : 5));
        m_memoFocused = false;
        // At either end the wheel changes nothing: from 0 a step up stays at 0. A state equal to
        // the one before is then recorded, which does no harm to the search.
        const int severity = std::clamp(current().severity + (up ? -1 : 1), 0, kv::severityCount - 1);
        m_states << BugState{current().text, severity, now()};
    }

    // A new QFileInfo each time, because an object that is kept would answer from its cache.
    qint64 reportSize() const { return QFileInfo(report()).size(); }

    void clickNext()
    {
        // Set before the click. Until the page has been looked at, it is open whether the bug was
        // saved, and checkPage() settles that after a kill.
        m_pendingNext = true;
        m_desktop.act(m_desktop.clickAt(m_window, nextPoint));
        m_memoFocused = false;
    }

    // Returns at the first change of size, which for AfterNextSaved is also the moment to kill.
    // The size has to be taken before the click, or a quick save would already be in it and the
    // wait would run out.
    void waitForPageChange(qint64 before, const QString &what)
    {
        Clock waited;
        waited.start();
        while (reportSize() == before) {
            if (waited.elapsed() > pageTimeoutMs)
                throw Broken(what + QStringLiteral(" did not reach the page"));
            QThread::msleep(5);
        }
    }

    void newBug(int severity)
    {
        // Earlier states belong to a bug that is finished. The severity carries over to the next
        // bug, as it does on screen, and the empty text counts as there from the start.
        m_states = {BugState{QString(), severity, always}};
        m_stateFromDraft = false;
    }

    void saveWithNext()
    {
        const qint64 before = reportSize();
        clickNext();
        waitForPageChange(before, QStringLiteral("the bug saved with Next"));
        m_pendingNext = false;
        // The bug is recorded first, because newBug() throws its states away.
        m_saved << SavedBug{current().text, current().severity};
        newBug(current().severity);
    }

    void play(Moment moment)
    {
        if (moment == Moment::RightAfterStart)
            return;
        // None to two whole bugs come first, so the kills fall at varying places of the list. The
        // typing after the loop leaves an unfinished bug on screen for the kill.
        for (int i = 0, n = int(m_random.bounded(3)); i < n; ++i) {
            typeSome(1 + int(m_random.bounded(3)));
            if (m_random.bounded(3) == 0)
                changeSeverity();
            saveWithNext();
        }
        typeSome(1 + int(m_random.bounded(3)));
        switch (moment) {
        case Moment::WhileTyping: {
            // A newline inside xdotool's type never reaches the memo as Return (a run with seed
            // 3850817731 showed it), so the one stream typed here holds words only.
            QString text;
            while (text.size() < 12) {
                const QString piece = chunk();
                if (piece != u"\n")
                    text += piece;
            }
            // Started and not waited for: the kill is meant to fall between two keystrokes.
            m_typist = m_desktop.startXdotool(typing(text));
            if (!m_typist->waitForStarted())
                throw Broken(QStringLiteral("xdotool did not start"));
            // Nobody knows how many of these keys had been sent at the kill, so the draft may hold
            // any of these states but is not required to.
            typed(text, never);
            // At 12 ms a key this spans the whole stream: 20 characters give a pause of 0 to 239
            // ms.
            QThread::msleep(m_random.bounded(12 * int(text.size())));
            break;
        }
        case Moment::AfterPause:
            // Up to 2.2 s, so the kill comes sometimes before and sometimes after the draft is
            // due.
            QThread::msleep(m_random.bounded(2200));
            break;
        case Moment::AfterNextClick:
            clickNext();
            // At most 29 ms, so the page may or may not have the bug yet; both are accepted.
            QThread::msleep(m_random.bounded(30));
            break;
        case Moment::AfterNextSaved:
            saveWithNext();
            break;
        case Moment::AfterSeverity:
            changeSeverity();
            QThread::msleep(m_random.bounded(1600));
            break;
        case Moment::RightAfterStart:
            break;
        }
    }

    qint64 kill()
    {
        // Read before the signal, so the age of the keystrokes is underestimated rather than
        // overestimated and no state is demanded too early.
        const qint64 at = now();
        ::kill(pid_t(m_process->processId()), SIGKILL);
        m_process->waitForFinished();
        m_process.reset();
        // Its last keystrokes go nowhere now, and must not reach the next run's windows.
        if (m_typist) {
            m_typist->waitForFinished();
            m_typist.reset();
        }
        return at;
    }

    void stopProgram()
    {
        // Serves the destructor, also while an exception is passing through, so it copes with a
        // program that was not started or has already been killed and throws nothing.
        if (m_process && m_process->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process->processId()), SIGKILL);
            m_process->waitForFinished();
        }
        if (m_typist)
            m_typist->waitForFinished();
    }

    // The page holds exactly the bugs saved so far: a Next clicked just before the kill saved
    // its bug or left it on screen, whole either way.
    void checkPage(const Page &page)
    {
        // With four bugs saved and five on the page, the click was in time, and the bug on screen
        // becomes the fifth. With four on the page it stays on screen, and its draft is checked
        // instead.
        if (m_pendingNext && page.bugs.size() == m_saved.size() + 1) {
            m_saved << SavedBug{current().text, current().severity};
            newBug(current().severity);
        }
        m_pendingNext = false;
        if (page.bugs.size() != m_saved.size())
            throw Broken(QStringLiteral("the page holds %1 bugs, %2 were saved").arg(page.bugs.size()).arg(m_saved.size()));
        for (qsizetype i = 0; i < m_saved.size(); ++i) {
            const SavedBug &bug = m_saved.at(i);
            // Compared as bytes in the page's encoding, so a wrong line break or a half-written
            // description counts as a difference.
            if (page.bugs.at(i).description != pageText(bug.text) || page.bugs.at(i).severity != bug.severity)
                throw Broken(QStringLiteral("bug %1 of the page is %2 (severity %3), typed was %4 (severity %5)")
                                 .arg(i + 1)
                                 .arg(shown(QString::fromLatin1(page.bugs.at(i).description).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))))
                                 .arg(page.bugs.at(i).severity)
                                 .arg(shown(bug.text))
                                 .arg(bug.severity));
        }
    }

    std::optional<kv::BugDraft> draftOfBugOnScreen() const
    {
        std::optional<kv::BugDraft> draft = kv::DraftFile::read(m_held->fd(), reportName);
        // A draft of another list or of a bug already on the page is treated as none. The ordinal
        // is worked out from m_saved, which is why checkPage() has to come first.
        if (!draft || draft->listNumber != listNumber || draft->ordinal != m_saved.size() + 1)
            return std::nullopt;
        // Qt's text documents mark paragraphs and lines with separator characters of their own;
        // the model uses a plain newline.
        draft->description.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
        return draft;
    }

    // The draft must be a state the bug went through, no older than the last state that was
    // certainly on screen a draft interval (and a little) before the kill. The next run starts
    // from it.
    void checkDraft(int round, Moment moment, qint64 killedAt)
    {
        qsizetype required = 0;
        for (qsizetype i = 0; i < m_states.size(); ++i) {
            // The newest state that is old enough wins. For a kill at 10000 the bound is 8600: of
            // states sent by 8000, 8590 and 9000 the second is required. The first state of a bug
            // is marked `always`, so 0 is a valid start.
            if (m_states.at(i).sentBy != never && m_states.at(i).sentBy <= killedAt - draftAllowanceMs)
                required = i;
        }
        const std::optional<kv::BugDraft> draft = draftOfBugOnScreen();
        const BugState &due = m_states.at(required);
        qsizetype caught = -1;
        if (draft) {
            // Searched from the newest backwards, so the draft gets credit for the latest state it
            // matches; anything older than the required one is not considered.
            for (qsizetype i = m_states.size() - 1; i >= required && caught < 0; --i) {
                if (m_states.at(i).text == draft->description && m_states.at(i).severity == int(draft->severity))
                    caught = i;
            }
        } else if (required == 0 && !m_stateFromDraft) {
            // Having no draft is in order only while nothing beyond the bug's first state is due
            // and that state was not itself restored from a draft.
            caught = 0;
        }
        const QString whatDraft = draft ? QStringLiteral("%1 (severity %2)").arg(shown(draft->description)).arg(int(draft->severity))
                                        : QStringLiteral("no draft");
        // How long before the kill the oldest keystroke the draft lacks had been sent.
        QString behind;
        if (caught >= 0 && caught + 1 < m_states.size() && m_states.at(caught + 1).sentBy != never)
            behind = QStringLiteral(", %1 ms behind").arg(killedAt - m_states.at(caught + 1).sentBy);
        // Logged before the verdict, so that a failing round leaves its line too.
        qInfo().noquote() << QStringLiteral("round %1: killed %2; page holds %3 bugs; draft: %4%5; on screen: %6")
                                 .arg(round + 1)
                                 .arg(momentName(moment))
                                 .arg(m_saved.size())
                                 .arg(whatDraft, behind, shown(current().text));
        if (caught < 0)
            throw Broken(QStringLiteral("round %1: the bug on screen was kept as %2; at least %3 (severity %4) was typed "
                                        "%5 ms or more before the kill")
                             .arg(round + 1)
                             .arg(whatDraft, shown(due.text))
                             .arg(due.severity)
                             .arg(draftAllowanceMs));
        // The next run can show no more than the draft held, so the model goes back to that.
        // Without a draft it expects an empty bug with the default severity.
        m_states = {BugState{draft ? draft->description : QString(), draft ? int(draft->severity) : int(kv::defaultSeverity), always}};
        m_stateFromDraft = bool(draft);
    }

    void checkAfterKill(int round, Moment moment, qint64 killedAt)
    {
        const Page page = readPage(fileBytes(report()));
        if (page.finished)
            throw Broken(QStringLiteral("the list was finished though nobody clicked Finish"));
        // This can move the bug on screen to the saved ones, and checkDraft() depends on the
        // result.
        checkPage(page);
        checkDraft(round, moment, killedAt);
    }

    // The bug on screen is whatever the draft holds once the tester has changed it: the bug
    // came back only if the draft then holds the restored text with the new typing after it.
    void checkRestored()
    {
        // The draft file alone would not show that the window took it over, for it lies there from
        // before the kill. New typing makes the program write what it really has on screen.
        type(chunk());
        Clock waited;
        waited.start();
        for (;;) {
            const std::optional<kv::BugDraft> draft = draftOfBugOnScreen();
            if (draft && draft->description == current().text && int(draft->severity) == current().severity)
                return;
            if (waited.elapsed() > pageTimeoutMs)
                throw Broken(QStringLiteral("after continuing, the bug on screen is kept as %1, expected %2")
                                 .arg(draft ? shown(draft->description) : QStringLiteral("no draft"), shown(current().text)));
            QThread::msleep(20);
        }
    }

    void finish()
    {
        startRound(false);
        checkRestored();
        saveWithNext();
        // A second bug is left on screen, because Finish has to save it as well as close the page.
        typeSome(2);
        changeSeverity();
        const qint64 before = reportSize();
        m_desktop.act(m_desktop.clickAt(m_window, finishPoint));
        waitForPageChange(before, QStringLiteral("the list finished with Finish"));
        m_saved << SavedBug{current().text, current().severity};

        const Window start = waitForWindow([](const Window &w) { return w.width == startWindowWidth; },
                                           QStringLiteral("the start window after Finish"));
        m_desktop.act(m_desktop.clickAt(start, enjoyPoint));
        // The program has to end by itself here. The files are read afterwards, when it can no
        // longer write to them.
        if (!m_process->waitForFinished(windowTimeoutMs))
            throw Broken(QStringLiteral("the program did not end with Enjoy!"));

        const QByteArray bytes = fileBytes(report());
        const Page page = readPage(bytes);
        if (!page.finished || !bytes.endsWith("</html>\r\n"))
            throw Broken(QStringLiteral("the finished page does not end with the closing block"));
        checkPage(page);
        for (const SavedBug &bug : std::as_const(m_saved)) {
            const QByteArray block = "<td>\r\n" + pageText(bug.text) + cp(QStringLiteral("<br><br><b>Степень бага:</b> "));
            // Each description starts with a number of its own, so a bug written a second time
            // after a kill would be counted twice here.
            if (bytes.count(block) != 1)
                throw Broken(QStringLiteral("%1 is on the page %2 times").arg(shown(bug.text)).arg(bytes.count(block)));
        }
        // The counters are built anew from the bugs on the page, so counts that a run lost or
        // added twice show up as a difference.
        kv::ReportCounters counts;
        for (const PageBug &bug : page.bugs)
            counts.count(kv::severityTable[std::size_t(bug.severity)].severity);
        QList<std::pair<const char16_t *, int>> statistics{{u"Всего багов: ", counts.bugtotal}};
        for (const kv::SeverityInfo &row : kv::severityTable)
            statistics.append({row.statisticsLabel, counts.of(row.severity)});
        for (const auto &[label, count] : statistics) {
            // The '<' that follows the figure keeps a total of 1 from being found in 12.
            const QByteArray line = cp(QString::fromUtf16(label) + QString::number(count)) + '<';
            if (!page.closing.contains(line))
                throw Broken(QStringLiteral("the statistics lack \"%1%2\"").arg(QString::fromUtf16(label)).arg(count));
        }
        // The lines above name the figure that is wrong; this comparison covers the rest of the
        // block.
        if (page.closing != kv::ReportBlocks::closing(counts))
            throw Broken(QStringLiteral("the closing block is not the statistics of the page's bugs:\n")
                         + QString::fromLatin1(page.closing));
        qInfo().noquote() << QStringLiteral("finished: %1 bugs on the page").arg(page.bugs.size());

        // The draft and the journal serve an unfinished list. Left behind, they would belong to
        // one that has ended.
        for (const QByteArray &left : {kv::DraftFile::nameFor(reportName), kv::ListJournal::fileName(reportName)}) {
            if (QFileInfo::exists(m_folder + u'/' + QString::fromLatin1(left)))
                throw Broken(QStringLiteral("%1 is left after the list was finished").arg(QString::fromLatin1(left)));
        }
    }

    const Desktop &m_desktop;
    const QString m_program;
    const QString m_folder;
    // Keeps the folder open for the whole test; drafts are read through its descriptor.
    std::shared_ptr<const kv::HeldFolder> m_held;
    QRandomGenerator m_random;
    Clock m_clock;

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QProcess> m_typist;
    Window m_window;
    bool m_memoFocused = false;

    QList<SavedBug> m_saved;
    // Starts with one empty state, so current() has something to return before the first bug.
    QList<BugState> m_states{BugState{}};
    // The bug on screen came from a draft, which stays on disk until the bug changes.
    bool m_stateFromDraft = false;
    bool m_pendingNext = false;
    int m_bugsBegun = 0;
};

} // namespace

class TestKilledList : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<XServer> m_server;
    std::unique_ptr<Desktop> m_desktop;
    QString m_program;

private Q_SLOTS:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        // Without these tools there is nothing to drive, so the test is skipped; a program that
        // has not been built is a failure instead.
        if (xvfb.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("Xvfb or xdotool is not installed (scripts/install-deps test installs both)");
        m_program = qEnvironmentVariable("KV_BUILD_DIR") + QStringLiteral("/app/kvetchpad");
        QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program + QStringLiteral(" is not built")));
        m_server = std::make_unique<XServer>();
        try {
            // The server is already held by the member, so it is stopped in the end even if the
            // start throws.
            m_desktop = std::make_unique<Desktop>(m_server->start(xvfb));
        } catch (const Broken &broken) {
            QFAIL(broken.what());
        }
    }

    void cleanupTestCase()
    {
        // The desktop goes first, as its display is of no use once the server has stopped.
        m_desktop.reset();
        m_server.reset();
    }

    // Several runs of one list, each killed at a moment of its own; then the list is finished.
    void killedListEndsWhole()
    {
        bool given = false;
        // An unset variable or one that is no number leaves `given` false, and a random seed is
        // drawn.
        const quint32 seed = qEnvironmentVariable("KV_KILLTEST_SEED").toUInt(&given);
        const quint32 used = given ? seed : QRandomGenerator::global()->generate();
        qInfo("seed %u (KV_KILLTEST_SEED=%u repeats this run's choices)", used, used);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        try {
            // Declared after the folder, the list is destroyed first: the program is dead before
            // its folder is removed.
            KilledList list(*m_desktop, m_program, folder.path(), used);
            list.run();
        } catch (const Broken &broken) {
            QFAIL(broken.what());
        }
    }
};

// The test process itself does not connect to the X server; the program and xdotool do that.
QTEST_GUILESS_MAIN(TestKilledList)
#include "tst_killedlist_x11.moc"
