#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>

#include "base/HeldFolder.h"
#include "replay/ReplaySound.h"

#include <memory>

namespace kv {

// What the program was asked for on its command line. Qt's own options (-platform, -style and
// the like) are passed over here and left to QApplication.
struct CommandLine {
    enum class Action { Run, Help, Version, Usage, Capture, Clip, Tracker, Pack };
    Action action = Action::Run;
    QString folder;  // Run, Pack: the report folder, or a file in it; empty for the current folder
    QString problem; // Usage: what is wrong, as a line for standard error
    QKeySequence captureKey; // Run: --capture-key, empty for the default
    QKeySequence clipKey;    // Run: --clip-key, empty for the default
    // Run: --replay[=SECONDS], the replay clip's length for this run's lists, recording from the
    // list's start; 0 when not given (the tester switches it on in the bug entry window).
    int replaySeconds = 0;
    // Run: --replay-sound=game|all|none, what the replay records of the sound.
    ReplaySound replaySound = ReplaySound::Game;
    // Run: --tracker=KIND:ADDRESS, the tracker this run's lists go to; empty for the saved one.
    QString tracker;
};

// `arguments` are the program's arguments without its own name.
CommandLine parseCommandLine(const QStringList &arguments);

QString helpText();
QString versionText();

// Makes `folder` the current folder, where the report is written; for a regular file, the
// folder that holds it. Throws kv::Failure with a line for standard error when the folder is
// missing, not a folder or not writable.
void enterReportFolder(const QString &folder);

// The current folder, held open as the report folder for the whole run. Throws kv::Failure
// with a line for standard error when it cannot be opened.
std::shared_ptr<const HeldFolder> holdReportFolder();

// The exit status for a wrong command line and for a report folder that cannot be used.
inline constexpr int usageExitStatus = 2;
// The replay clip's length when --replay gives none, and the longest it may be.
inline constexpr int defaultReplaySeconds = 30;
inline constexpr int maxReplaySeconds = 600;
// `--capture` or `--clip` when no running program has a list open, or it failed.
inline constexpr int captureExitStatus = 1;
// `--pack` when the list could not be packed, or the folder cannot be used.
inline constexpr int packExitStatus = 1;
// No display to show the windows on.
inline constexpr int noDisplayExitStatus = 3;

// Why the program cannot show its windows here, as a line for standard error; empty when it
// can. Qt itself would end the program with an abort. Qt's own choice of platform
// (QT_QPA_PLATFORM, -platform) is trusted.
QString missingDisplay(const QStringList &arguments);

} // namespace kv
