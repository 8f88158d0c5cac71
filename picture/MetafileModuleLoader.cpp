#include "picture/MetafileModuleLoader.h"

#include "base/Failure.h"
#include "picture/MetafileModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace kv {

namespace MetafileModuleLoader {

MetafileModule &module()
{
    static std::mutex loading;
    static MetafileModule *loaded = nullptr;
    const std::lock_guard<std::mutex> lock(loading);
    if (!loaded)
        loaded = &load(pathFor(QCoreApplication::applicationDirPath()));
    return *loaded;
}

MetafileModule &load(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        throw PictureError(QStringLiteral("Метафайл не открывается: нет модуля метафайлов \"%1\". "
                                          "Переустановите программу.")
                               .arg(shown));
    QLibrary library(path);
    if (!library.load())
        throw PictureError(QStringLiteral("Метафайл не открывается: модуль метафайлов \"%1\" не загружается (%2). "
                                          "Переустановите программу.")
                               .arg(shown, library.errorString()));
    const auto entry =
        reinterpret_cast<decltype(&kvetchpad_metafile_module)>(library.resolve("kvetchpad_metafile_module"));
    MetafileModule *loaded = entry ? entry(MetafileModule::interfaceVersion) : nullptr;
    if (!loaded) {
        library.unload();
        throw PictureError(QStringLiteral("Метафайл не открывается: модуль метафайлов \"%1\" не от этой версии "
                                          "программы. Переустановите программу.")
                               .arg(shown));
    }
    return *loaded;
}

QString pathFor(const QString &programFolder)
{
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KV_METAFILE_MODULE)));
}

} // namespace MetafileModuleLoader

} // namespace kv
