#pragma once

#include <QFunctionPointer>
#include <QString>

#include <functional>

namespace kv {

// What the tester reads when a module of the program cannot be used: the failure's opening
// ("Повтор не записывается"), and the module named after "нет" ("модуля записи") and on its own
// ("модуль записи").
struct ModuleTexts {
    QString failure;
    QString missingModule;
    QString module;
    // Throws the failure of the layer that asks; a plain Failure when empty.
    std::function<void(const QString &message)> raise;
};

// Loads the module at `path` and hands its entry point `entryName` to `ask`, which returns the
// module's interface, or null for a module of another build. A module that was loaded stays
// loaded. Throws, through `texts.raise`, the tester's message when the file is missing, does not
// load, lacks the entry point or is of another build.
void *loadModule(const QString &path, const char *entryName, const std::function<void *(QFunctionPointer entry)> &ask,
                 const ModuleTexts &texts);

// Where the program whose executable is in `programFolder` finds the module at `relativePath`:
// beside its own build, never on the library path.
QString modulePath(const QString &programFolder, const QString &relativePath);

} // namespace kv
