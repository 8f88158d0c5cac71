/*
 * Keeps one pointer to the tracker's module for the whole process, filled at the first successful
 * module() call and handed out from then on.
 */
#include "tracker/TrackerModuleLoader.h"

#include "base/ModuleLibrary.h"
#include "tracker/TrackerModule.h"

#include <QCoreApplication>

namespace kv {

namespace TrackerModuleLoader {

namespace {

TrackerModule *&current()
{
    static TrackerModule *module = nullptr;
    return module;
}

} // namespace

TrackerModule &module()
{
    // load() throws before the assignment, so a failed attempt leaves the pointer null and the
    // next call tries again.
    if (!current())
        current() = &load(pathFor(QCoreApplication::applicationDirPath()));
    return *current();
}

TrackerModule *loaded()
{
    return current();
}

TrackerModule &load(const QString &path)
{
    static const ModuleTexts texts{QStringLiteral("Трекер недоступен"),
                                     QStringLiteral("модуля трекера"),
                                     QStringLiteral("модуль трекера"), {}};
    // The pointer passes through void*, so the lambda and this cast must name the same type.
    // load() does not set current(): loaded() stays null after a direct call.
    return *static_cast<TrackerModule *>(loadModule(
        path, "kvetchpad_tracker_module",
        [](QFunctionPointer entry) -> void * {
            return reinterpret_cast<decltype(&kvetchpad_tracker_module)>(entry)(TrackerModule::interfaceVersion);
        },
        texts));
}

QString pathFor(const QString &programFolder)
{
    return modulePath(programFolder, QStringLiteral(KV_TRACKER_MODULE));
}

} // namespace TrackerModuleLoader

} // namespace kv
