#pragma once

#include "replay/FrameSource.h"

#include <cstdint>

namespace kv {

// A frame source that records one window of the desktop, which the caller picks and changes.
class WindowFrameSource : public FrameSource {
public:
    // The window to record from now on, 0 for none; callable from any thread.
    virtual void setWindow(std::uint32_t window) = 0;
};

} // namespace kv
