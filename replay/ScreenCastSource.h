#pragma once

#include "replay/FrameSource.h"

namespace kv {

// A frame source that the desktop has to grant first, and may end.
class ScreenCastSource : public FrameSource {
public:
    // Asks the desktop once; later calls do nothing.
    virtual void start() = 0;
    // Whether the desktop refused or ended the cast: no more pictures come.
    virtual bool ended() = 0;
};

} // namespace kv
