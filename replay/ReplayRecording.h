#pragma once

#include "replay/ReplayClip.h"
#include "replay/ReplayRecorder.h"

namespace kv {

// A ReplayRecorder made by the replay's module, seen through virtual calls only. Destroying it
// stops the recording and joins its threads.
class ReplayRecording {
public:
    virtual ~ReplayRecording() = default;

    virtual void start() = 0;
    virtual ReplayClip clip() const = 0;
    virtual ReplayRecorder::Status status() const = 0;
    // ReplayRecorder::setGameProcess.
    virtual void setGameProcess(long process) = 0;
};

} // namespace kv
