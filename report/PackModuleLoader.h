#pragma once

#include <QString>

namespace kv {

class PackModule;

// Finds and loads the pack's module, installed beside the program's other modules
// (/usr/lib/kvetchpad/ for /usr/bin/kvetchpad; the build tree is laid out alike) and looked for
// from where the executable is, never on the library path, so that a program loads the module
// of its own build.
namespace PackModuleLoader {

// The module of the program whose executable is in `programFolder`, loaded at the first call.
// The folder is the caller's to give: `kvetchpad --pack` packs with no QCoreApplication, which
// alone knows the executable's path. Throws Failure with the tester's message when the module
// is missing or cannot be loaded; the next call tries again, so a module put back is found
// without a restart.
PackModule &module(const QString &programFolder);

// The module if module() has loaded it, else null.
PackModule *loaded();

// The module at `path`, as module() loads it; a module that was loaded stays loaded.
PackModule &load(const QString &path);

// Where the program whose executable is in `programFolder` finds its module.
QString pathFor(const QString &programFolder);

} // namespace PackModuleLoader

} // namespace kv
