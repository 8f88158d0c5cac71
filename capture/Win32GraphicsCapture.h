#pragma once

#include "capture/CaptureMethod.h"

namespace kv {

// Windows Graphics Capture (Windows 10 1903 and later): the compositor's copy of a window, which
// holds what DirectX games draw where their device context is black. Its place is first in the
// order; this build cannot call it yet, see unavailable().
class Win32GraphicsCapture : public CaptureMethod {
public:
    QString name() const override { return QStringLiteral("Windows Graphics Capture"); }
    QString unavailable() const override;
    Attempt grab() override { return {}; }
};

} // namespace kv
