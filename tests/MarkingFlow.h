#pragma once

// The marking window as the window tests reach it: opened modally over the bug entry window.

#include "ui/Unit1.h"
#include "widgets/marking/MarkingWindow.h"
#include "widgets/marking/MarkCanvas.h"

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

// The bug's screenshot marked with one box, kept with Ctrl+S.
inline void markWithABox()
{
    whenMarking([](kv::MarkingWindow *window) {
        QWidget *canvas = window->canvas();
        QTest::mousePress(canvas, Qt::LeftButton, {}, window->canvas()->toWidget({10, 10}).toPoint());
        QTest::mouseMove(canvas, window->canvas()->toWidget({60, 50}).toPoint());
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, window->canvas()->toWidget({60, 50}).toPoint());
        QTest::keyClick(window->canvas(), Qt::Key_S, Qt::ControlModifier);
    });
    Form1->MarkScreenshot();
}
