/*
 * Loads a module and gets its interface through one entry point; each step that fails ends in
 * fail(), which words the message from the caller's texts.
 */
#include "base/ModuleLibrary.h"

#include "base/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace kv {

namespace {

[[noreturn]] void fail(const ModuleTexts &texts, const QString &message)
{
    const QString whole = texts.failure + QStringLiteral(": ") + message + QStringLiteral(" Переустановите программу.");
    // Should `raise` return instead of throwing, the plain Failure below still keeps the
    // [[noreturn]] promise.
    if (texts.raise)
        texts.raise(whole);
    throw Failure(whole);
}

} // namespace

void *loadModule(const QString &path, const char *entryName, const std::function<void *(QFunctionPointer entry)> &ask,
                 const ModuleTexts &texts)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path))
        fail(texts, QStringLiteral("нет %1 \"%2\".").arg(texts.missingModule, shown));
    QLibrary library(path);
    if (!library.load())
        fail(texts, QStringLiteral("%1 \"%2\" не загружается (%3).").arg(texts.module, shown, library.errorString()));
    const QFunctionPointer entry = library.resolve(entryName);
    void *loaded = entry ? ask(entry) : nullptr;
    // A missing entry point and a null from `ask` are treated alike. On success nothing unloads
    // the library, since QLibrary's destructor does not, so `loaded` stays usable.
    if (!loaded) {
        library.unload();
        fail(texts, QStringLiteral("%1 \"%2\" не от этой версии программы.").arg(texts.module, shown));
    }
    return loaded;
}

QString modulePath(const QString &programFolder, const QString &relativePath)
{
    return QDir::cleanPath(QDir(programFolder).filePath(relativePath));
}

} // namespace kv
