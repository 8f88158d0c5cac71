#pragma once

#include "replay/ReplayModule.h"

namespace kv {

// The module's side of ReplayModule: the replay's classes as they are linked into it.
class LinkedReplayModule final : public ReplayModule {
public:
    std::unique_ptr<WindowFrameSource> windowSource() override;
    std::unique_ptr<ScreenCastSource> screenCast() override;
    std::unique_ptr<ReplayRecording> record(std::unique_ptr<FrameSource> source, const ReplaySettings &settings,
                                            std::function<void()> statusChanged) override;
    void writeClip(const ReplayClip &clip, const QString &path) override;
    void rewriteClip(const QString &from, const QString &to, const FrameFilter &filter) override;
};

} // namespace kv
