#pragma once

#include <QImage>
#include <QString>

namespace kv {

// One way of reading a window's picture on a desktop that has several, each of which works for
// some windows and gives black for others (a DirectX game's device context is black; the
// compositor's copy is not).
class CaptureMethod {
public:
    virtual ~CaptureMethod() = default;

    // The method's name, as the tester's notice lists the methods that were tried.
    virtual QString name() const = 0;
    // Why this system cannot use the method at all; empty where it can.
    virtual QString unavailable() const = 0;

    struct Attempt {
        // Null when the method could not read the window.
        QImage image;
        // Why it could not, for the tester; empty with a picture.
        QString failure;
    };
    // The window's contents as the tester sees them.
    virtual Attempt grab() = 0;
};

} // namespace kv
