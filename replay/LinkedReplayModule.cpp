/*
 * Hands the replay's sources, recorder and clip writers to a host through the ReplayModule
 * interface. The host calls the exported C function with its interface version and works through
 * the object it gets; each method forwards to the linked classes.
 */
#include "replay/LinkedReplayModule.h"

#include "replay/ClipWriter.h"
#include "replay/RecorderRecording.h"
#include "replay/ReplaySources.h"
#include "replay/ScreenCastSource.h"
#include "replay/WindowFrameSource.h"

#include <QtGlobal>

namespace kv {

std::unique_ptr<WindowFrameSource> LinkedReplayModule::windowSource()
{
    return ReplaySources::window();
}

std::unique_ptr<ScreenCastSource> LinkedReplayModule::screenCast()
{
    return ReplaySources::screenCast();
}

std::unique_ptr<ReplayRecording> LinkedReplayModule::record(std::unique_ptr<FrameSource> source,
                                                            const ReplaySettings &settings,
                                                            std::function<void()> statusChanged)
{
    return std::make_unique<RecorderRecording>(std::move(source), settings, std::move(statusChanged));
}

void LinkedReplayModule::writeClip(const ReplayClip &clip, const QString &path)
{
    ClipWriter::write(clip, path);
}

void LinkedReplayModule::rewriteClip(const QString &from, const QString &to, const FrameFilter &filter)
{
    ClipRewriter::rewrite(from, to, filter);
}

} // namespace kv

extern "C" Q_DECL_EXPORT kv::ReplayModule *kvetchpad_replay_module(int version)
{
    static kv::LinkedReplayModule module;
    // Another version gets null, since its idea of the interface's virtual methods may differ. The
    // module is a static object: the caller must not delete it.
    return version == kv::ReplayModule::interfaceVersion ? &module : nullptr;
}
