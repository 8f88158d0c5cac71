/*
 * Loads the metafile module on first use and hands the same object to later callers. module()
 * derives the path from the program's folder and load() asks the library's entry function for the
 * object.
 */
#include "picture/MetafileModuleLoader.h"

#include "base/Failure.h"
#include "base/ModuleLibrary.h"
#include "picture/MetafileModule.h"

#include <QCoreApplication>

#include <mutex>

namespace kv {

namespace MetafileModuleLoader {

MetafileModule &module()
{
    static std::mutex loading;
    static MetafileModule *loaded = nullptr;
    const std::lock_guard<std::mutex> lock(loading);
    // A throw from load leaves this null and the guard releases the mutex, so a later call starts
    // over.
    if (!loaded)
        loaded = &load(pathFor(QCoreApplication::applicationDirPath()));
    return *loaded;
}

MetafileModule &load(const QString &path)
{
    static const ModuleTexts texts{QStringLiteral("Метафайл не открывается"),
                                     QStringLiteral("модуля метафайлов"),
                                     QStringLiteral("модуль метафайлов"),
                                     [](const QString &message) { throw PictureError(message); }};
    // The entry's pointer travels as void *, so the cast must name the type the entry returned.
    return *static_cast<MetafileModule *>(loadModule(
        path, "kvetchpad_metafile_module",
        [](QFunctionPointer entry) -> void * {
            return reinterpret_cast<decltype(&kvetchpad_metafile_module)>(entry)(MetafileModule::interfaceVersion);
        },
        texts));
}

QString pathFor(const QString &programFolder)
{
    return modulePath(programFolder, QStringLiteral(KV_METAFILE_MODULE));
}

} // namespace MetafileModuleLoader

} // namespace kv
