#pragma once

#include <QString>

namespace kv {

class ReplayModule;

// Finds and loads the replay's module. It is installed in the program's own folder under the
// lib folder (/usr/lib/kvetchpad/ for /usr/bin/kvetchpad; the build tree is laid out alike) and
// looked for from where the executable is, never on the library path, so that a program loads
// the module of its own build.
namespace ReplayModuleLoader {

// The module of this program, loaded at the first call on the interface thread. Throws Failure
// with the tester's message when it is missing or cannot be loaded; the next call tries again,
// so a module put back is found without a restart.
ReplayModule &module();

// The module at `path`, as module() loads it; a module that was loaded stays loaded.
ReplayModule &load(const QString &path);

// Where the program whose executable is in `programFolder` finds its module.
QString pathFor(const QString &programFolder);

} // namespace ReplayModuleLoader

} // namespace kv
