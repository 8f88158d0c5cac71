/*
 * Loads the replay's module by path and keeps the one module() obtained for its later calls.
 */
#include "replay/ReplayModuleLoader.h"

#include "base/ModuleLibrary.h"
#include "replay/ReplayModule.h"

#include <QCoreApplication>

namespace kv {

namespace ReplayModuleLoader {

ReplayModule &module()
{
    static ReplayModule *loaded = nullptr;
    if (!loaded)
        loaded = &load(pathFor(QCoreApplication::applicationDirPath()));
    return *loaded;
}

ReplayModule &load(const QString &path)
{
    static const ModuleTexts texts{QStringLiteral("Повтор не записывается"),
                                     QStringLiteral("модуля записи"),
                                     QStringLiteral("модуль записи"), {}};
    return *static_cast<ReplayModule *>(loadModule(
        path, "kvetchpad_replay_module",
        [](QFunctionPointer entry) -> void * {
            // The entry arrives as an untyped function pointer; decltype restores the signature
            // from the header's declaration, and the program's own interface number goes in, for
            // the module to compare with the one it was built with.
            return reinterpret_cast<decltype(&kvetchpad_replay_module)>(entry)(ReplayModule::interfaceVersion);
        },
        texts));
}

QString pathFor(const QString &programFolder)
{
    return modulePath(programFolder, QStringLiteral(KV_REPLAY_MODULE));
}

} // namespace ReplayModuleLoader

} // namespace kv
