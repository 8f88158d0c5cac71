#pragma once

#include "capture/CaptureMethod.h"
#include "capture/Win32CaptureTarget.h"

namespace kv {

// The window draws itself into a bitmap of ours (PrintWindow with PW_RENDERFULLCONTENT, which
// since Windows 8.1 takes the compositor's copy): windows over it are never in the picture.
class Win32PrintWindow : public CaptureMethod {
public:
    explicit Win32PrintWindow(const Win32CaptureTarget &target) : m_target(target) {}

    QString name() const override { return QStringLiteral("PrintWindow"); }
    QString unavailable() const override { return {}; }
    Attempt grab() override;

private:
    Win32CaptureTarget m_target;
};

} // namespace kv
