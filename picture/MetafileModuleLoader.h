#pragma once

#include <QString>

namespace kv {

class MetafileModule;

// Finds and loads the metafile module, from the program's own folder under the lib folder
// (/usr/lib/kvetchpad/ for /usr/bin/kvetchpad; the build tree is laid out alike), never from
// the library path, so that a program loads the module of its own build.
namespace MetafileModuleLoader {

// The module of this program, loaded at the first call, from any thread: pictures load on
// workers. Throws PictureError with the tester's message when it is missing or cannot be
// loaded; the next call tries again, so a module put back is found without a restart.
MetafileModule &module();

// The module at `path`, as module() loads it; a module that was loaded stays loaded.
MetafileModule &load(const QString &path);

// Where the program whose executable is in `programFolder` finds its module.
QString pathFor(const QString &programFolder);

} // namespace MetafileModuleLoader

} // namespace kv
