#pragma once

#include <QString>
#include <QStringList>

#include "base/HeldFolder.h"

#include <memory>

namespace kv {

// What the program was asked for on its command line. Qt's own options (-platform, -style and
// the like) are passed over here and left to QApplication.
struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    QString folder;  // Run: the report folder; empty for the current folder
    QString problem; // Usage: what is wrong, as a line for standard error
};

// `arguments` are the program's arguments without its own name.
CommandLine parseCommandLine(const QStringList &arguments);

QString helpText();
QString versionText();

// Makes `folder` the current folder, where the report is written. Throws kv::Failure with a
// line for standard error when the folder is missing, not a folder or not writable.
void enterReportFolder(const QString &folder);

// The current folder, held open as the report folder for the whole run. Throws kv::Failure
// with a line for standard error when it cannot be opened.
std::shared_ptr<const HeldFolder> holdReportFolder();

// The exit status for a wrong command line and for a report folder that cannot be used.
inline constexpr int usageExitStatus = 2;

} // namespace kv
