/*
 * Takes one screenshot: captureOnce() picks the target and the methods that suit it and runs them
 * through a CaptureChain, and capture() passes the outcome on as a picture or a failure.
 */
#include "capture/Win32ScreenGrabber.h"

#include "capture/CaptureChain.h"
#include "capture/Win32CaptureTarget.h"
#include "capture/Win32GraphicsCapture.h"
#include "capture/Win32PrintWindow.h"
#include "capture/Win32ScreenCopy.h"

namespace kv {

namespace {

CaptureChain::Outcome captureOnce()
{
    std::vector<std::unique_ptr<CaptureMethod>> methods;
    Win32CaptureTarget target = Win32CaptureTarget::foreground();
    const auto subject = target.window ? CaptureChain::Subject::GameWindow : CaptureChain::Subject::Screen;
    if (target.window) {
        methods.push_back(std::make_unique<Win32GraphicsCapture>());
        methods.push_back(std::make_unique<Win32PrintWindow>(target));
    } else {
        target = Win32CaptureTarget::screenUnderPointer();
    }
    if (target.isEmpty())
        return {{}, {}, QStringLiteral("Снимок экрана не сделан: окна игры не видно на экране."), {}};
    // Added last for both subjects. For a screen it is the only method, as the others need a
    // window.
    methods.push_back(std::make_unique<Win32ScreenCopy>(target));
    return CaptureChain(std::move(methods), subject).capture();
}

} // namespace

void Win32ScreenGrabber::capture()
{
    // The screen copy processes events while it waits for repainting, so a second request can
    // arrive inside the first; it is dropped.
    if (m_busy)
        return;
    m_busy = true;
    const CaptureChain::Outcome outcome = captureOnce();
    m_busy = false;
    if (outcome.image.isNull())
        Q_EMIT failed(outcome.failure);
    else
        deliver(outcome.image);
}

} // namespace kv
