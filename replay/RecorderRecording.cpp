/*
 * Wraps a ReplayRecorder, giving it a sound source only when the settings ask for sound, and
 * passes the other calls straight to it.
 */
#include "replay/RecorderRecording.h"

#include "replay/FrameSource.h"
#include "replay/ReplaySources.h"
#include "replay/SoundSource.h"

namespace kv {

RecorderRecording::RecorderRecording(std::unique_ptr<FrameSource> source, const ReplaySettings &settings,
                                     std::function<void()> statusChanged)
    : m_recorder(std::move(source), settings)
{
    // With `game`, the monitor until setGameProcess() names a process that plays.
    if (settings.sound != ReplaySound::None)
        m_recorder.setSoundSource(ReplaySources::sound());
    m_followsGame = settings.sound == ReplaySound::Game;
    // Connected without a receiver object, so the callback runs directly on whichever thread emits
    // the signal.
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

void RecorderRecording::setGameProcess(long process)
{
    // With another sound setting the process is ignored and the source is left as it was.
    if (m_followsGame)
        m_recorder.setGameProcess(process);
}

ReplayRecorder::Status RecorderRecording::status() const
{
    return m_recorder.status();
}

} // namespace kv
