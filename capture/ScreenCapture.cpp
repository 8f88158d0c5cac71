/*
 * Takes one screenshot at a time and reports it through taken() or failed(). A Wayland session
 * goes to the portal, which answers by signal; on X11 the focused window of another program is
 * read or, when the focus is nowhere or in an own window, a whole screen after the own windows are
 * hidden. Pictures from all these paths pass through deliver(), which turns a null or black one
 * into a failure.
 */
#include "capture/ScreenCapture.h"

#include "capture/PortalScreenshot.h"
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
    // winId() would create a platform window for one that has no handle yet, so those are left
    // out.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->handle())
            shown << window;
    return shown;
}

// Lets the window manager and the X server act on what was asked, and the windows beneath
// repaint what they uncovered.
void settle(const std::function<bool()> &done)
{
    // One second at most: a condition that never comes true, such as a window that stays viewable,
    // delays the capture but cannot hang it.
    QDeadlineTimer deadline(1000);
    while (!done() && !deadline.hasExpired()) {
        // User input stays queued, so that no click or key press acts on the program in the middle
        // of a capture.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
}

} // namespace

ScreenCapture::ScreenCapture(QObject *parent) : QObject(parent), m_portal(new PortalScreenshot(this))
{
    connect(m_portal, &PortalScreenshot::taken, this, [this](const QImage &image) {
        m_busy = false;
        deliver(image);
    });
    connect(m_portal, &PortalScreenshot::failed, this, [this](const QString &message) {
        m_busy = false;
        Q_EMIT failed(message);
    });
}

bool ScreenCapture::onWaylandSession()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"))
        || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool ScreenCapture::isAllBlack(const QImage &image)
{
    // RGB32 leaves the top byte of a pixel unused, and the mask below drops it: 0xff000000 counts
    // as black, 0xff000001 does not.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((row[x] & 0xffffff) != 0)
                return false;
    }
    return true;
}

void ScreenCapture::capture()
{
    if (m_busy)
        return;
    // Set before any work starts: settle() processes events, so a second capture() can arrive
    // within the first.
    m_busy = true;
    if (onWaylandSession()) {
        m_portal->request();
        return;
    }
    if (!x11Connection()) {
        m_busy = false;
        Q_EMIT failed(QStringLiteral("No screenshot was taken: the program shows its windows "
                                     "neither on X11 nor on Wayland."));
        return;
    }
    captureX11();
    m_busy = false;
}

void ScreenCapture::captureX11()
{
    QList<std::uint32_t> own;
    for (QWindow *window : shownWindows())
        own << std::uint32_t(window->winId());
    const std::uint32_t focused = X11Grabber::focusedWindow();
    if (focused == 0 || X11Grabber::isAmong(focused, own)) {
        deliver(grabOwnScreen());
        return;
    }
    const QRect rect = X11Grabber::windowRect(focused);
    QScreen *screen = QGuiApplication::screenAt(rect.center());
    // A window whose centre lies on no screen is bounded by its own rectangle.
    const QRect monitor = screen ? screen->geometry() : rect;
    deliver(X11Grabber::grabWindow(focused, monitor));
}

// The program's windows are minimised through the window manager, which would otherwise take
// an unmapped window for one that is gone; without one, and for pop-ups and tool tips, which
// it does not manage, they are unmapped directly.
QImage ScreenCapture::grabOwnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // One list serves both to hide and to show, so that the windows hidden here are the ones
    // brought back.
    const QList<QWindow *> windows = shownWindows();
    const bool managed = X11Grabber::windowManagerRuns();
    const auto minimised = [managed](const QWindow *window) {
        return managed && window->type() != Qt::Popup && window->type() != Qt::ToolTip
            && !(window->flags() & Qt::BypassWindowManagerHint);
    };
    for (QWindow *window : windows) {
        if (minimised(window))
            window->showMinimized();
        else
            X11Grabber::setMapped(std::uint32_t(window->winId()), false);
    }
    settle([&windows] {
        for (QWindow *window : windows)
            if (X11Grabber::isViewable(std::uint32_t(window->winId())))
                return false;
        return true;
    });
    // The condition is time alone: the windows beneath get 100 ms to repaint before the screen is
    // read.
    QElapsedTimer repaint;
    repaint.start();
    settle([&repaint] { return repaint.hasExpired(100); });
    const QImage image = X11Grabber::grabScreen(screen->geometry());
    for (QWindow *window : windows) {
        if (minimised(window))
            window->showNormal();
        else
            X11Grabber::setMapped(std::uint32_t(window->winId()), true);
    }
    return image;
}

void ScreenCapture::deliver(const QImage &image)
{
    // Checked first, because isAllBlack() finds no pixel in a null image and would call it black.
    if (image.isNull()) {
        Q_EMIT failed(QStringLiteral("No screenshot was taken: the screen could not be read."));
        return;
    }
    if (isAllBlack(image)) {
        Q_EMIT failed(QStringLiteral("No screenshot was taken: the picture read from the screen "
                                     "is entirely black, as a screen that may not be read gives it."));
        return;
    }
    Q_EMIT taken(image);
}

} // namespace kv
