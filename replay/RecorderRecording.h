#pragma once

#include "replay/ReplayRecording.h"

#include <functional>
#include <memory>

namespace kv {

// The module's ReplayRecording: a ReplayRecorder whose status signal becomes a plain call, as
// the program has no moc code of the module's classes to connect to.
class RecorderRecording final : public ReplayRecording {
public:
    RecorderRecording(std::unique_ptr<FrameSource> source, const ReplaySettings &settings,
                      std::function<void()> statusChanged);

    void start() override;
    ReplayClip clip() const override;
    ReplayRecorder::Status status() const override;
    void setGameProcess(long process) override;

private:
    ReplayRecorder m_recorder;
    bool m_followsGame = false;
};

} // namespace kv
