#pragma once

#include "replay/ClipRewriter.h"
#include "replay/ReplayRecorder.h"

#include <QString>

#include <functional>
#include <memory>

namespace kv {

class FrameSource;
class ReplayRecording;
class ScreenCastSource;
class WindowFrameSource;
struct ReplayClip;

// The replay's module (kvetchpad-replay.so, kvetchpad-replay.dll), the one part of the program
// that links FFmpeg, x264 and PipeWire, as the program sees it. It is loaded when the tester
// first records (ReplayModuleLoader), so that a run that never records never loads them; every call goes
// through this table, and the program links none of the module's code.
class ReplayModule {
public:
    // Raised whenever this interface changes, so that a module of another build is refused
    // rather than called through the wrong table.
    static constexpr int interfaceVersion = 3;

    virtual ~ReplayModule() = default;

    // The game's window (ReplaySources::window()); throws Failure when
    // there is nothing to record from.
    virtual std::unique_ptr<WindowFrameSource> windowSource() = 0;
    // The desktop's screen cast (PortalFrameSource), on the calling thread's event loop.
    virtual std::unique_ptr<ScreenCastSource> screenCast() = 0;
    // A recorder of `source` (ReplayRecorder), not started yet; `statusChanged` is called on
    // the recorder's threads.
    virtual std::unique_ptr<ReplayRecording> record(std::unique_ptr<FrameSource> source, const ReplaySettings &settings,
                                                    std::function<void()> statusChanged) = 0;
    // ClipWriter::write.
    virtual void writeClip(const ReplayClip &clip, const QString &path) = 0;
    // ClipRewriter::rewrite.
    virtual void rewriteClip(const QString &from, const QString &to, const FrameFilter &filter) = 0;
};

} // namespace kv

// The module's one exported symbol: its ReplayModule, which lives as long as the process, or
// null when `version` is not the interface it was built with.
extern "C" kv::ReplayModule *kvetchpad_replay_module(int version);
