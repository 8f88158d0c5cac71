#pragma once

#include <QString>

namespace kv {

class TrackerModule;

// Finds and loads the tracker's module, installed beside the replay's (/usr/lib/kvetchpad/ for
// /usr/bin/kvetchpad; the build tree is laid out alike) and looked for from where the
// executable is, never on the library path, so that a program loads the module of its own
// build.
namespace TrackerModuleLoader {

// The module of this program, loaded at the first call on the interface thread. Throws Failure
// with the tester's message when it is missing or cannot be loaded; the next call tries again,
// so a module put back is found without a restart.
TrackerModule &module();

// The module if module() has loaded it, else null: what the program's end asks, so that a run
// that never used the tracker does not load it then.
TrackerModule *loaded();

// The module at `path`, as module() loads it; a module that was loaded stays loaded.
TrackerModule &load(const QString &path);

// Where the program whose executable is in `programFolder` finds its module.
QString pathFor(const QString &programFolder);

} // namespace TrackerModuleLoader

} // namespace kv
