/*
 * Runs the action the command line asks for and turns its outcome into the exit status. Help,
 * version, usage errors, capture, clip and pack end inside the switch without a QApplication; the
 * tracker window makes its own there. Only a normal run goes past the switch, where it enters and
 * holds the report folder, checks for a display, stores the run's settings and then opens the
 * windows.
 */
#include "app/CommandLine.h"
#include "app/ProgramFolder.h"
#include "app/ProgramFonts.h"
#include "base/Failure.h"
#include "base/ProgramProcess.h"
#include "capture/CaptureKey.h"
#include "capture/CapturePlatform.h"
#include "report/ListPack.h"
#include "report/PackModule.h"
#include "report/PackModuleLoader.h"
#include "ui/Program.h"
#include "ui/TrackerLink.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Adds no line end: the help and version texts carry their own, and the other callers append one.
void print(std::FILE *stream, const QString &text)
{
    kv::ProgramProcess::write(stream, text);
}

} // namespace

int main(int argc, char *argv[])
{
    const QStringList arguments = kv::ProgramProcess::arguments(argc, argv);
    // Everything that ends the program before its windows is done here, without a
    // QApplication, so that it works where there is no display.
    const kv::CommandLine line = kv::parseCommandLine(arguments);
    switch (line.action) {
    case kv::CommandLine::Action::Help:
        print(stdout, kv::helpText());
        return 0;
    case kv::CommandLine::Action::Version:
        print(stdout, kv::versionText());
        return 0;
    case kv::CommandLine::Action::Usage:
        print(stderr, line.problem + u'\n');
        return kv::usageExitStatus;
    case kv::CommandLine::Action::Capture:
    case kv::CommandLine::Action::Clip: {
        QCoreApplication app(argc, argv);
        int status = 0;
        try {
            if (line.action == kv::CommandLine::Action::Clip)
                kv::requestClip();
            else
                kv::requestCapture();
        } catch (const kv::Failure &failure) {
            print(stderr, failure.message() + u'\n');
            status = kv::captureExitStatus;
        }
        // The answer is one line: QtDBus's connection thread, torn down after Qt's type
        // registry when main() returns, may warn on standard error as it goes.
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit() runs no destructors and flushes no streams, hence the two flushes before it.
        std::_Exit(status);
    }
    case kv::CommandLine::Action::Tracker: {
        if (const QString missing = kv::missingDisplay(arguments); !missing.isEmpty()) {
            print(stderr, missing + u'\n');
            return kv::noDisplayExitStatus;
        }
        QGuiApplication::setDesktopFileName(QStringLiteral("org.example.kvetchpad"));
        int status = 0;
        {
            // Declared before the application so that it is made first and destroyed last. The
            // block ends both before end() is called.
            kv::ProgramFonts fonts;
            QApplication app(argc, argv);
            fonts.ready();
            status = runTrackerWindow();
        }
        return kv::ProgramProcess::end(status);
    }
    case kv::CommandLine::Action::Pack:
        // A folder that cannot be used gives packExitStatus here, but usageExitStatus in a normal
        // run.
        try {
            if (!line.folder.isEmpty())
                kv::enterReportFolder(line.folder);
            const std::shared_ptr<const kv::HeldFolder> folder = kv::holdReportFolder();
            kv::PackModule &pack = kv::PackModuleLoader::module(kv::programFolder(argc > 0 ? argv[0] : nullptr));
            print(stdout, pack.pack(*folder, kv::ListPack::reportName) + u'\n');
        } catch (const kv::Failure &failure) {
            print(stderr, failure.message() + u'\n');
            return kv::packExitStatus;
        }
        return 0;
    case kv::CommandLine::Action::Run:
        break;
    }
    // The same text has already passed fromArgument() in parseCommandLine, so a wrong one ended as
    // a usage error and this call needs no try block.
    if (!line.tracker.isEmpty())
        TrackerLink::setRunProfile(kv::TrackerProfile::fromArgument(line.tracker));
    // Comes before the display check, so a wrong folder is reported even where no window could be
    // shown.
    std::shared_ptr<const kv::HeldFolder> reportFolder;
    try {
        if (!line.folder.isEmpty())
            kv::enterReportFolder(line.folder);
        reportFolder = kv::holdReportFolder();
    } catch (const kv::Failure &failure) {
        print(stderr, failure.message() + u'\n');
        return kv::usageExitStatus;
    }
    if (const QString missing = kv::missingDisplay(arguments); !missing.isEmpty()) {
        print(stderr, missing + u'\n');
        return kv::noDisplayExitStatus;
    }
    // An empty key means the option was not given, and the default stays in force.
    if (!line.captureKey.isEmpty())
        kv::setCaptureKey(line.captureKey);
    if (!line.clipKey.isEmpty())
        kv::setClipKey(line.clipKey);
    // The replay settings are static members of the form, so they are set before runProgram() can
    // make one.
    if (line.replaySeconds > 0)
        TForm1::replayFromStart = std::chrono::seconds(line.replaySeconds);
    TForm1::replaySound = line.replaySound;
    // The Wayland app id and the X11 class name the desktop file, so that the desktop shows
    // its icon and name for the windows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.kvetchpad"));
    int status = 0;
    {
        kv::ProgramFonts fonts;
        QApplication app(argc, argv);
        fonts.ready();
        status = runProgram({}, reportFolder);
    }
    return kv::ProgramProcess::end(status);
}
