#pragma once

// The marking window as the window tests reach it: opened modally over the bug entry window.

#include "widgets/marking/MarkingWindow.h"

#include "ModalHelpers.h"

#include <QApplication>
#include <QtTest>

#include <functional>

// `work` runs on the marking window once it is up; a window still open afterwards is cancelled.
inline void whenMarking(std::function<void(kv::MarkingWindow *)> work)
{
    whenModal([work](QWidget *modal) {
        auto *window = qobject_cast<kv::MarkingWindow *>(modal);
        if (window == nullptr)
            return;
        // Its keys reach it only once it is the active window.
        QApplication::setActiveWindow(window);
        if (!QTest::qWaitForWindowActive(window) || !window->isActiveWindow())
            qWarning("the marking window did not become active");
        work(window);
        if (window->isVisible())
            window->reject();
    });
}
