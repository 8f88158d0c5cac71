#include "replay/ReplayModuleLoader.h"

#include "base/Failure.h"
#include "replay/ReplayModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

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
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        throw Failure(QStringLiteral("Повтор не записывается: нет модуля записи \"%1\". Переустановите программу.")
                          .arg(shown));
    QLibrary library(path);
    if (!library.load())
        throw Failure(QStringLiteral("Повтор не записывается: модуль записи \"%1\" не загружается (%2). "
                                     "Переустановите программу.")
                          .arg(shown, library.errorString()));
    const auto entry = reinterpret_cast<decltype(&kvetchpad_replay_module)>(library.resolve("kvetchpad_replay_module"));
    ReplayModule *loaded = entry ? entry(ReplayModule::interfaceVersion) : nullptr;
    if (!loaded) {
        library.unload();
        throw Failure(QStringLiteral("Повтор не записывается: модуль записи \"%1\" не от этой версии программы. "
                                     "Переустановите программу.")
                          .arg(shown));
    }
    return *loaded;
}

QString pathFor(const QString &programFolder)
{
    return QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(KV_REPLAY_MODULE)));
}

} // namespace ReplayModuleLoader

} // namespace kv
