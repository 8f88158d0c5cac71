#include "tracker/TrackerModuleLoader.h"

#include "base/Failure.h"
#include "tracker/TrackerModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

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
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        throw Failure(QStringLiteral("Трекер недоступен: нет модуля трекера \"%1\". Переустановите программу.")
                          .arg(shown));
    QLibrary library(path);
    if (!library.load())
        throw Failure(QStringLiteral("Трекер недоступен: модуль трекера \"%1\" не загружается (%2). "
                                     "Переустановите программу.")
                          .arg(shown, library.errorString()));
    const auto entry =
        reinterpret_cast<decltype(&kvetchpad_tracker_module)>(library.resolve("kvetchpad_tracker_module"));
    TrackerModule *loaded = entry ? entry(TrackerModule::interfaceVersion) : nullptr;
    if (!loaded) {
        library.unload();
        throw Failure(QStringLiteral("Трекер недоступен: модуль трекера \"%1\" не от этой версии программы. "
                                     "Переустановите программу.")
                          .arg(shown));
    }
    return *loaded;
}

QString pathFor(const QString &programFolder)
{
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KV_TRACKER_MODULE)));
}

} // namespace TrackerModuleLoader

} // namespace kv
