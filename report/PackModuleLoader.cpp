#include "report/PackModuleLoader.h"

#include "base/Failure.h"
#include "report/PackModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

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
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        throw Failure(QStringLiteral("Баг-лист не упакован: нет модуля упаковки \"%1\". Переустановите программу.")
                          .arg(shown));
    QLibrary library(path);
    if (!library.load())
        throw Failure(QStringLiteral("Баг-лист не упакован: модуль упаковки \"%1\" не загружается (%2). "
                                     "Переустановите программу.")
                          .arg(shown, library.errorString()));
    const auto entry = reinterpret_cast<decltype(&kvetchpad_pack_module)>(library.resolve("kvetchpad_pack_module"));
    PackModule *loaded = entry ? entry(PackModule::interfaceVersion) : nullptr;
    if (!loaded) {
        library.unload();
        throw Failure(QStringLiteral("Баг-лист не упакован: модуль упаковки \"%1\" не от этой версии программы. "
                                     "Переустановите программу.")
                          .arg(shown));
    }
    return *loaded;
}

QString pathFor(const QString &programFolder)
{
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KV_PACK_MODULE)));
}

} // namespace PackModuleLoader

} // namespace kv
