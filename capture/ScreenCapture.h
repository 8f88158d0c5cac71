#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

class QWindow;

namespace kv {

class PortalScreenshot;

// Takes the screenshot that the capture key asks for. On X11: the contents of the window with
// the focus (the game), at its real pixel size, within the monitor that holds it; with the focus
// in one of the program's own windows, the monitor under the pointer with those windows hidden
// while it is read. No window of the program is ever in the picture: where one lies over the
// game's window, its tool tips are hidden for the moment and its windows make the capture fail. On a Wayland session, where no program may read the screen itself, the
// desktop portal's screenshot of the output.
class ScreenCapture : public QObject {
    Q_OBJECT
public:
    explicit ScreenCapture(QObject *parent = nullptr);

    // Answers with taken() or failed(), on X11 before it returns. A capture asked for while one
    // is running is dropped.
    void capture();

    static bool onWaylandSession();
    // Whether the picture holds nothing but black: what a screen read that was not allowed gives.
    static bool isAllBlack(const QImage &image);

Q_SIGNALS:
    void taken(const QImage &image);
    void failed(const QString &message);

private:
    void captureX11();
    void grabOwnScreen();
    bool hide(const QList<QWindow *> &windows);
    void show(const QList<QWindow *> &windows);
    void deliver(const QImage &image);

    PortalScreenshot *m_portal;
    bool m_busy = false;
};

} // namespace kv
