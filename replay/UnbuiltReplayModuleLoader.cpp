#include "replay/ReplayModuleLoader.h"

#include "base/Failure.h"
#include "base/ModuleLibrary.h"

// The loader of a build that makes no replay module (Windows records no clip yet): the tester
// is told that the clip is not in this version, rather than to reinstall a program that lacks
// nothing.
namespace kv {

namespace ReplayModuleLoader {

namespace {

[[noreturn]] void refuse()
{
    throw Failure(QStringLiteral("Повтор не записывается: в версии для Windows записи повтора и клипов пока нет."));
}

} // namespace

ReplayModule &module()
{
    refuse();
}

ReplayModule &load(const QString &)
{
    refuse();
}

QString pathFor(const QString &programFolder)
{
    return modulePath(programFolder, QStringLiteral("kvetchpad-replay.dll"));
}

} // namespace ReplayModuleLoader

} // namespace kv
