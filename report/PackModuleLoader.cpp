/*
 * Keeps one process-wide pointer to the pack's module, filled by the first module() call that
 * succeeds; load() itself leaves it alone, so loaded() stays null after a direct load().
 */
#include "report/PackModuleLoader.h"

#include "base/ModuleLibrary.h"
#include "report/PackModule.h"


namespace kv {

namespace PackModuleLoader {

namespace {

PackModule *&current()
{
    static PackModule *module = nullptr;
    return module;
}

} // namespace

PackModule &module(const QString &programFolder)
{
    // Assigned only once load() has returned, so a throw leaves the pointer null and the next call
    // retries.
    if (!current())
        current() = &load(pathFor(programFolder));
    return *current();
}

PackModule *loaded()
{
    return current();
}

PackModule &load(const QString &path)
{
    static const ModuleTexts texts{QStringLiteral("Баг-лист не упакован"),
                                     QStringLiteral("модуля упаковки"),
                                     QStringLiteral("модуль упаковки"), {}};
    return *static_cast<PackModule *>(loadModule(
        path, "kvetchpad_pack_module",
        [](QFunctionPointer entry) -> void * {
            // decltype does not evaluate its operand, so the declaration lends its type without
            // the program needing the symbol at link time.
            return reinterpret_cast<decltype(&kvetchpad_pack_module)>(entry)(PackModule::interfaceVersion);
        },
        texts));
}

QString pathFor(const QString &programFolder)
{
    return modulePath(programFolder, QStringLiteral(KV_PACK_MODULE));
}

} // namespace PackModuleLoader

} // namespace kv
