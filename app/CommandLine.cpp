/*
 * Turns the program's arguments into one CommandLine value and settles where the report goes.
 * parseCommandLine only reads and checks: a wrong argument comes back as a Usage action with its
 * text, not as an exception. The folder functions do act on the process and throw Failure instead:
 * enterReportFolder changes the current folder, and holdReportFolder then opens whatever folder is
 * current, so it has to run second. missingDisplay looks for a display before Qt is started.
 */
#include "app/CommandLine.h"

#include "base/Failure.h"
#include "base/Files.h"
#include "base/NativeName.h"
#include "capture/CaptureKey.h"
#include "capture/CapturePlatform.h"
#include "tracker/TrackerProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <array>
#include <cerrno>

namespace kv {

namespace {

// QGuiApplication's and QApplication's options that take a value in the next argument.
constexpr std::array qtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "style", "stylesheet", "display", "geometry",
};
// Their options that stand alone (or carry their value after "=").
constexpr std::array qtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync", "qmljsdebugger"};

// Compares whole names and minds case: "style" is found, "Style" and "styles" are not. The names
// come without their dashes and without any "=value".
template <std::size_t N>
bool among(const QString &name, const std::array<const char *, N> &names)
{
    for (const char *candidate : names)
        if (name == QLatin1String(candidate))
            return true;
    return false;
}

// Starts from a fresh CommandLine, so what earlier arguments set is dropped: "--replay=60 --help"
// yields Help with replaySeconds 0.
CommandLine only(CommandLine::Action action)
{
    CommandLine line;
    line.action = action;
    return line;
}

// The problem text gets the program's name and the help hint here, so callers pass the bare
// reason. It has no final line end; main() adds that.
CommandLine usage(const QString &problem)
{
    CommandLine line;
    line.action = CommandLine::Action::Usage;
    line.problem = QStringLiteral("kvetchpad: %1\nTry \"kvetchpad --help\" for more information.").arg(problem);
    return line;
}

// Gives the folder functions one message form. It never returns, so the lines after a call may
// rely on the check having passed.
[[noreturn]] void refuse(const QString &folder, int err)
{
    throw Failure(QStringLiteral("kvetchpad: the report folder \"%1\" cannot be used: %2")
                      .arg(folder, systemErrorText(err)));
}

} // namespace

// Goes through the arguments from left to right. Help, version, capture, clip and the bare tracker
// option return at once, leaving later arguments unchecked, and so does the first error: "--bogus
// --help" is a usage error, "--help --bogus" prints the help. The other options fill `line` and go
// on, so a repeated one overrides its earlier value. The program's own options are tried before
// Qt's.
CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // A lone "-" is too short for an option and counts as a folder name. After "--" nothing is
        // an option any more, so a folder such as "-old" can be given.
        const bool option = !optionsEnded && argument.startsWith(u'-') && argument.size() > 1;
        if (option) {
            if (argument == QLatin1String("--")) {
                optionsEnded = true;
                continue;
            }
            if (argument == QLatin1String("-h") || argument == QLatin1String("--help"))
                return only(CommandLine::Action::Help);
            if (argument == QLatin1String("-v") || argument == QLatin1String("--version"))
                return only(CommandLine::Action::Version);
            if (argument == QLatin1String("--capture"))
                return only(CommandLine::Action::Capture);
            if (argument == QLatin1String("--clip"))
                return only(CommandLine::Action::Clip);
            if (argument == QLatin1String("--replay")) {
                // A bare --replay also resets an earlier length: "--replay=60 --replay" gives 30.
                line.replaySeconds = defaultReplaySeconds;
                continue;
            }
            if (argument.startsWith(QLatin1String("--replay="))) {
                bool number = false;
                const QString value = argument.mid(argument.indexOf(u'=') + 1);
                line.replaySeconds = value.toInt(&number);
                // toInt() takes "+5" as 5, so the sign is refused separately. "45" passes; "0",
                // "601", "abc" and an empty value do not. The lower bound also keeps 0 free to
                // mean that no replay was asked for.
                if (!number || line.replaySeconds < 1 || line.replaySeconds > maxReplaySeconds || value.startsWith(u'+'))
                    return usage(QStringLiteral("the replay length \"%1\" is not a number of seconds from 1 to %2")
                                     .arg(value)
                                     .arg(maxReplaySeconds));
                continue;
            }
            if (argument.startsWith(QLatin1String("--replay-sound="))) {
                const QString value = argument.mid(argument.indexOf(u'=') + 1);
                if (value == QLatin1String("game"))
                    line.replaySound = ReplaySound::Game;
                else if (value == QLatin1String("all"))
                    line.replaySound = ReplaySound::All;
                else if (value == QLatin1String("none"))
                    line.replaySound = ReplaySound::None;
                else
                    return usage(QStringLiteral("the replay sound \"%1\" is not one of game, all, none").arg(value));
                continue;
            }
            if (argument.startsWith(QLatin1String("--clip-key="))) {
                // parseCaptureKey reports a bad key by throwing. The failure is caught here
                // because main() calls the parser outside any try block.
                try {
                    line.clipKey = parseCaptureKey(argument.mid(argument.indexOf(u'=') + 1));
                } catch (const Failure &failure) {
                    return usage(failure.message());
                }
                continue;
            }
            if (argument == QLatin1String("--pack")) {
                // Unlike the actions above, packing reads on, since its folder may still follow.
                line.action = CommandLine::Action::Pack;
                continue;
            }
            if (argument.startsWith(QLatin1String("--capture-key="))) {
                try {
                    line.captureKey = parseCaptureKey(argument.mid(argument.indexOf(u'=') + 1));
                } catch (const Failure &failure) {
                    return usage(failure.message());
                }
                continue;
            }
            if (argument == QLatin1String("--tracker"))
                return only(CommandLine::Action::Tracker);
            if (argument.startsWith(QLatin1String("--tracker="))) {
                // Only the first "=" separates the value, so an address with a further "=" in it
                // stays whole.
                line.tracker = argument.mid(argument.indexOf(u'=') + 1);
                try {
                    // Called for its check alone; the profile is dropped and only the text is
                    // kept. main() builds the profile again from that text.
                    TrackerProfile::fromArgument(line.tracker);
                } catch (const Failure &failure) {
                    return usage(failure.message());
                }
                continue;
            }
            // These take their value only after "=". Without this test they would be reported
            // further down as unknown options.
            if (argument == QLatin1String("--capture-key") || argument == QLatin1String("--clip-key")
                || argument == QLatin1String("--replay-sound"))
                return usage(QStringLiteral("the option \"%1\" needs a value after \"=\"").arg(argument));
            // Qt accepts its options with one dash or two, and a value after "=" or next.
            QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
            const qsizetype equals = name.indexOf(u'=');
            const bool valueAttached = equals >= 0;
            if (valueAttached)
                name.truncate(equals);
            if (among(name, qtOptionsWithValue)) {
                // Steps over the value in the next argument, so that it is not taken for the
                // folder: with "-platform xcb" the loop goes on after "xcb", while
                // "--style=fusion" skips nothing. As the last argument "-style" moves i to the
                // list's size and is refused. `argument` was bound before the step, so the message
                // names the option.
                if (!valueAttached && ++i == arguments.size())
                    return usage(QStringLiteral("the option \"%1\" needs a value").arg(argument));
                continue;
            }
            if (among(name, qtFlags))
                continue;
            return usage(QStringLiteral("unknown option \"%1\"").arg(argument));
        }
        // An empty argument leaves the folder empty and so counts as none given.
        if (!line.folder.isEmpty())
            return usage(QStringLiteral("only one report folder can be given, not also \"%1\"").arg(argument));
        line.folder = argument;
    }
    // The defaults are filled in only for this comparison; `line` keeps its empty keys, by which
    // main() knows not to set them. Comparing the effective keys also catches a single option that
    // hits the other's default, as "--clip-key=Ctrl+Alt+Shift+S" does with the capture default
    // named in the help.
    const QKeySequence capture = line.captureKey.isEmpty() ? defaultCaptureKey() : line.captureKey;
    const QKeySequence clip = line.clipKey.isEmpty() ? defaultClipKey() : line.clipKey;
    // The other actions register no keys from this line, so --pack accepts equal ones.
    if (line.action == CommandLine::Action::Run && capture == clip)
        return usage(QStringLiteral("the capture key and the clip key are both \"%1\"")
                         .arg(capture.toString(QKeySequence::PortableText)));
    return line;
}

// The tracker kinds are put in for %1, so a percent sign before a digit elsewhere in the text
// would be taken for a marker too. The default of 30 seconds is written out in the text and has to
// be changed together with defaultReplaySeconds.
QString helpText()
{
    return QStringLiteral(
        "Usage: kvetchpad [--capture-key=KEYS] [--clip-key=KEYS] [--replay[=SECONDS]]\n"
        "                 [--replay-sound=game|all|none] [--tracker=KIND:ADDRESS]\n"
        "                 [FOLDER | FILE]\n"
        "       kvetchpad --capture\n"
        "       kvetchpad --clip\n"
        "       kvetchpad --tracker\n"
        "       kvetchpad --pack [FOLDER | FILE]\n"
        "Writes a game's bug list, with screenshots, descriptions and severities,\n"
        "into the page index.html in the report folder: FOLDER, the folder that\n"
        "holds FILE, or the current folder. Screenshots picked elsewhere are copied\n"
        "beside the page, pasted, dropped and captured ones written there as PNG,\n"
        "and marked ones kept as a NAME-marked.png copy; a bug's replay clip is\n"
        "written there as LIST-BUG.mp4 and shown under its picture.\n"
        "\n"
        "  FOLDER             the report folder; it must exist and be writable\n"
        "  FILE               a file in the report folder, such as its index.html\n"
        "  --capture-key=KEYS the key combination that captures the game into the bug on\n"
        "                     screen while a list is open (default Ctrl+Alt+Shift+S); it\n"
        "                     holds Ctrl, Alt or Meta, or is a key that types nothing:\n"
        "                     Pause, Print, Scroll Lock, F1 to F24\n"
        "  --capture          make the running Kvetchpad with a list open capture, as its\n"
        "                     key does: for binding to a key in the desktop's settings\n"
        "  --replay[=SECONDS] keep the last SECONDS (default 30) of the game in memory\n"
        "                     while a list is open, from its start; Ctrl+R in the bug\n"
        "                     entry window switches this on and off\n"
        "  --replay-sound=game|all|none\n"
        "                     the sound in the replay clip: the game window's own\n"
        "                     (default; all that plays when the game's cannot be told\n"
        "                     apart), all that the desktop plays, or none\n"
        "  --clip-key=KEYS    the key combination that saves that replay clip into the bug\n"
        "                     on screen (default Ctrl+Alt+Shift+C), in the forms\n"
        "                     --capture-key takes\n"
        "  --clip             make the running Kvetchpad save the clip, as its key does\n"
        "  --tracker=KIND:ADDRESS\n"
        "                     also send every bug saved in this run to the project ADDRESS\n"
        "                     of a tracker of KIND %1, e.g.\n"
        "                     redmine:https://redmine.example.org/projects/game; the API\n"
        "                     token is the saved one, or KVETCHPAD_TRACKER_TOKEN when set\n"
        "  --tracker          open the \"Трекер\" window, where the tracker, the token (kept\n"
        "                     in the desktop's keyring) and the priorities are set once\n"
        "  --pack             pack the folder's list for mail into \"GAME LIST.zip\" beside\n"
        "                     it (the page and its pictures), print the archive's path\n"
        "                     and exit; Ctrl+Shift+P in the start window does the same\n"
        "  -h, --help         print this help and exit\n"
        "  -v, --version      print the version and exit\n"
        "\n"
        "In the bug entry window F2 or a double click on the screenshot marks it,\n"
        "and Ctrl+V or Shift+Insert pastes a picture; in both windows Ctrl+T opens\n"
        "the \"Трекер\" window. A list left unfinished is offered to be continued,\n"
        "its unsaved bug back on screen from the draft; a replaced list is kept as\n"
        "index-NUMBER.html. See kvetchpad(1).\n"
        "\n"
        "Qt's own options (-platform, -style, ...) are accepted as well.\n")
        .arg(kv::trackerKindKeys(u" or "));
}

// KV_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
QString versionText()
{
    return QStringLiteral("kvetchpad " KV_VERSION "\n");
}

// The checks go from the cheapest and most binding to the last resort: a platform chosen by the
// user, then the native display, then Wayland. It creates no Qt application object, so it can run
// before one exists.
QString missingDisplay(const QStringList &arguments)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return {};
    for (const QString &argument : arguments)
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform")
            || argument.startsWith(QLatin1String("-platform=")) || argument.startsWith(QLatin1String("--platform=")))
            return {};
    if (nativeDisplayReachable())
        return {};
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (!wayland.isEmpty()) {
        // Wayland allows a full path or a bare name here: "wayland-0" with XDG_RUNTIME_DIR
        // "/run/user/1000" becomes "/run/user/1000/wayland-0".
        const QString socket = QDir::isAbsolutePath(wayland)
            ? wayland
            : qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + wayland;
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
        // A socket is of no use to Qt without its Wayland platform plugin. Testing the two apart
        // lets the message name the missing package when only the plugin is absent.
        const bool plugin = !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
        if (QFile::exists(socket) && plugin)
            return {};
        if (QFile::exists(socket))
            return QStringLiteral("kvetchpad: cannot show its windows: the Wayland session has no X "
                                  "server and Qt's Wayland support (package qt6-wayland) is missing");
    }
    return QStringLiteral("kvetchpad: cannot show its windows: no display (DISPLAY or WAYLAND_DISPLAY) can be reached");
}

// The current folder changes only in the last step, after the checks have passed, so a refused
// folder leaves the process where it was. A relative path given here no longer means the same
// place afterwards.
void enterReportFolder(const QString &given)
{
    QString folder = given;
    QByteArray path = NativeName::encode(folder);
    FileIdentity status;
    if (const int err = Files::identityOf(path.constData(), status))
        refuse(folder, err);
    // A file opened with the program from a file manager or the desktop entry (the report, a
    // screenshot): the report goes beside it, into the folder the tester saw it in, even when
    // the file is a link to one elsewhere.
    if (status.isFile()) {
        // absolutePath() cuts off the file name without following links. The identity is then read
        // again, since `status` still describes the file.
        folder = QFileInfo(given).absolutePath();
        path = NativeName::encode(folder);
        if (const int err = Files::identityOf(path.constData(), status))
            refuse(folder, err);
    }
    // Neither a file nor a folder, such as a device or a pipe.
    if (!status.isFolder())
        refuse(folder, ENOTDIR);
    // The report and its temporary file are created in the folder, and the folder is entered.
    if (const int err = Files::mayCreateIn(path.constData()))
        refuse(folder, err);
    if (const int err = Files::enterFolder(path.constData()))
        refuse(folder, err);
}

// Shared, so that the folder stays open as long as anyone still holds the pointer.
std::shared_ptr<const HeldFolder> holdReportFolder()
{
    // getcwd fails for a folder that was removed: then there is no folder to hold.
    const QString current = QDir::currentPath();
    if (current.isEmpty())
        refuse(QStringLiteral("."), ENOENT);
    std::shared_ptr<const HeldFolder> folder;
    // open() fills `folder` and returns 0, or returns the error number.
    if (const int err = HeldFolder::open(current, folder))
        refuse(current, err);
    return folder;
}

} // namespace kv
