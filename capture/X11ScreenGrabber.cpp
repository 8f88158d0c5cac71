#include "capture/X11ScreenGrabber.h"

#include "capture/X11Connection.h"
#include "capture/X11Grabber.h"

#include <QCursor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <functional>

namespace kv {

namespace {

QList<QWindow *> shownWindows()
{
    QList<QWindow *> shown;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->handle())
            shown << window;
    return shown;
}

// Lets the window manager and the X server act on what was asked, and the windows beneath
// repaint what they uncovered.
void settle(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(1000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
}

} // namespace

void X11ScreenGrabber::capture()
{
    if (m_busy)
        return;
    m_busy = true;
    if (!x11Connection()) {
        m_busy = false;
        Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: окна программы показаны не в X11 "
                                     "и не в Wayland."));
        return;
    }
    captureX11();
    m_busy = false;
}

namespace {

// The window manager takes an unmapped window it manages for one that is gone: those are
// minimised through it. Pop-ups, tool tips and every window where none runs are unmapped.
bool managedBy(bool windowManager, const QWindow *window)
{
    return windowManager && window->type() != Qt::Popup && window->type() != Qt::ToolTip
        && !(window->flags() & Qt::BypassWindowManagerHint);
}

} // namespace

// The program's windows never appear in a capture: reading a window on X11 takes what the screen
// shows where it lies, windows over it included.
void X11ScreenGrabber::captureX11()
{
    const QList<QWindow *> windows = shownWindows();
    QList<std::uint32_t> own;
    for (QWindow *window : windows)
        own << std::uint32_t(window->winId());
    const std::uint32_t focused = X11Grabber::focusedWindow();
    if (focused == 0 || X11Grabber::isAmong(focused, own)) {
        grabOwnScreen();
        return;
    }
    const QRect rect = X11Grabber::windowRect(focused);
    QScreen *screen = QGuiApplication::screenAt(rect.center());
    const QRect area = (screen ? screen->geometry() : rect) & rect;
    const QList<std::uint32_t> over = X11Grabber::stackedAbove(focused, own);
    const bool windowManager = X11Grabber::windowManagerRuns();
    QList<QWindow *> covering;
    for (QWindow *window : windows) {
        const auto id = std::uint32_t(window->winId());
        if (!over.contains(id) || !X11Grabber::frameRect(id).intersects(area))
            continue;
        // Minimising and restoring a window of ours would take the focus from the game.
        if (managedBy(windowManager, window)) {
            Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: окно Kvetchpad закрывает часть "
                                         "окна игры. Отодвиньте его."));
            return;
        }
        covering << window;
    }
    if (!hide(covering))
        return;
    const QImage image = X11Grabber::grabWindow(focused, area);
    show(covering);
    deliver(image);
}

// With the focus in one of the program's windows: the monitor under the pointer, read while
// every window of the program is off the screen.
void X11ScreenGrabber::grabOwnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QList<QWindow *> windows = shownWindows();
    if (!hide(windows))
        return;
    QElapsedTimer repaint;
    repaint.start();
    settle([&repaint] { return repaint.hasExpired(100); });
    const QImage image = X11Grabber::grabScreen(screen->geometry());
    show(windows);
    deliver(image);
}

// Takes the windows off the screen and waits until the X server has done it. When one stays
// (a window manager that keeps it), all come back and the capture fails: nothing is read while
// a window of the program may be in the picture.
bool X11ScreenGrabber::hide(const QList<QWindow *> &windows)
{
    const bool windowManager = X11Grabber::windowManagerRuns();
    for (QWindow *window : windows) {
        if (managedBy(windowManager, window))
            window->showMinimized();
        else
            X11Grabber::setMapped(std::uint32_t(window->winId()), false);
    }
    const auto allGone = [&windows] {
        for (QWindow *window : windows)
            if (X11Grabber::isViewable(std::uint32_t(window->winId())))
                return false;
        return true;
    };
    settle(allGone);
    if (allGone())
        return true;
    show(windows);
    Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: окна Kvetchpad не удалось убрать с экрана."));
    return false;
}

void X11ScreenGrabber::show(const QList<QWindow *> &windows)
{
    const bool windowManager = X11Grabber::windowManagerRuns();
    for (QWindow *window : windows) {
        if (managedBy(windowManager, window))
            window->showNormal();
        else
            X11Grabber::setMapped(std::uint32_t(window->winId()), true);
    }
}

} // namespace kv
