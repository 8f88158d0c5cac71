#pragma once

#include "capture/ScreenGrabber.h"

namespace kv {

// The screen grabber of a build that cannot read the screen yet: every capture fails at once
// with a message that says so, and the tester still picks or pastes the screenshot.
class UnavailableScreenGrabber : public ScreenGrabber {
    Q_OBJECT
public:
    using ScreenGrabber::ScreenGrabber;

    void capture() override;
};

} // namespace kv
