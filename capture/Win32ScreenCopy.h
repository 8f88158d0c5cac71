#pragma once

#include "capture/CaptureMethod.h"
#include "capture/Win32CaptureTarget.h"

namespace kv {

// What the screen shows where the window lies (BitBlt from the screen's device context): works
// wherever the screen can be read at all, and shows whatever lies over the window, so the
// program's own windows there are taken off the screen while it is read.
class Win32ScreenCopy : public CaptureMethod {
public:
    explicit Win32ScreenCopy(const Win32CaptureTarget &target) : m_target(target) {}

    QString name() const override { return QStringLiteral("BitBlt"); }
    QString unavailable() const override { return {}; }
    Attempt grab() override;

private:
    Win32CaptureTarget m_target;
};

} // namespace kv
