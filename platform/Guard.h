#pragma once

#include "platform/Failure.h"

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace kv {

// The error box: stop icon, the application title, one OK button, modal to the whole program.
// The text follows the period rule of errorBoxText().
void showErrorBox(const QString &message);

// Wraps a handler so that a failure ends only the handler: the error box shows its message and
// the program goes on in the state the handler reached. Nothing may unwind through the event loop.
template <class F>
auto guarded(F &&handler)
{
    return [h = std::forward<F>(handler)]() mutable {
        try {
            std::invoke(h);
        } catch (const Failure &failure) {
            showErrorBox(failure.message());
        } catch (const std::exception &error) {
            showErrorBox(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            showErrorBox(QStringLiteral("Unknown error"));
        }
    };
}

} // namespace kv
