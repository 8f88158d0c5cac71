#include "replay/RecorderRecording.h"

#include "replay/FrameSource.h"
#include "replay/PipeWireSoundSource.h"

namespace kv {

RecorderRecording::RecorderRecording(std::unique_ptr<FrameSource> source, const ReplaySettings &settings,
                                     std::function<void()> statusChanged)
    : m_recorder(std::move(source), settings)
{
    // The game's own stream is not told apart yet: what the tester hears is recorded.
    if (settings.sound != ReplaySound::None)
        m_recorder.setSoundSource(std::make_unique<PipeWireSoundSource>());
    QObject::connect(&m_recorder, &ReplayRecorder::statusChanged, std::move(statusChanged));
}

void RecorderRecording::start()
{
    m_recorder.start();
}

ReplayClip RecorderRecording::clip() const
{
    return m_recorder.clip();
}

ReplayRecorder::Status RecorderRecording::status() const
{
    return m_recorder.status();
}

} // namespace kv
