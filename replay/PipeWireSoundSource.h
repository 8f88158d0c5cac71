#pragma once

#include "replay/SoundSource.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_hook;

namespace kv {

// All that the desktop plays, as PipeWire's default output's monitor hears it: 48 kHz stereo,
// read on PipeWire's own thread and handed to next(). PipeWire is reached on the first next(),
// on the recorder's sound thread, so that a desktop without it costs the replay its sound only.
class PipeWireSoundSource final : public SoundSource {
public:
    PipeWireSoundSource();
    ~PipeWireSoundSource() override;

    // Throws Failure when PipeWire cannot be reached or ends the stream.
    SoundChunk next(std::chrono::milliseconds timeout) override;
    void interrupt() override;
    QString heard() const override;

    // PipeWire's callbacks, on its thread.
    void bufferReady();
    void stateChanged(int state, const char *error);

private:
    void connect();
    void release();

    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    std::unique_ptr<spa_hook> m_listener;

    std::mutex m_mutex; // all below
    std::condition_variable m_wake;
    std::deque<SoundChunk> m_chunks;
    QString m_ended;
    int m_interrupts = 0;
};

} // namespace kv
