#pragma once

#include <QImage>
#include <QObject>
#include <QString>

namespace kv {

// Takes the screenshot that the capture key asks for: the game as the tester sees it, never a
// window of the program. makeScreenGrabber() gives the one this desktop allows.
class ScreenGrabber : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Answers with taken() or failed(), where the desktop lets the program read the screen itself
    // before it returns. A capture asked for while one is running is dropped.
    virtual void capture() = 0;

    // Whether the picture shows nothing (BlankPicture): all one colour, perhaps but the pointer.
    // Such a picture is never the bug's screenshot: it is what a game in exclusive full screen,
    // or a screen the program may not read, gives.
    static bool isBlank(const QImage &image);

Q_SIGNALS:
    void taken(const QImage &image);
    void failed(const QString &message);

protected:
    // Every picture read reaches the program through here, so that an unreadable or forbidden
    // screen fails alike on every desktop.
    void deliver(const QImage &image);
};

} // namespace kv
