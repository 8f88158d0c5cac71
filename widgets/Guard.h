#pragma once

#include "base/Failure.h"

#include <QString>
#include <concepts>
#include <functional>
#include <utility>

namespace kv {

// The error box: stop icon, the application title, one OK button, modal to the whole program.
// The text follows the period rule of errorBoxText().
void showErrorBox(const QString &message);

// Wraps a handler so that a failure ends only the handler: the error box shows its message and
// the program goes on in the state the handler reached. Nothing may unwind through the event loop.
// The wrapper takes whatever arguments the handler takes, so it connects to any signal whose
// leading arguments the handler accepts.
template <class F>
auto guarded(F &&handler)
{
    return [h = std::forward<F>(handler)]<class... Args>(Args &&...args) mutable
        requires std::invocable<F &, Args...>
    {
        try {
            std::invoke(h, std::forward<Args>(args)...);
        } catch (...) {
            showErrorBox(currentFailureMessage());
        }
    };
}

} // namespace kv
