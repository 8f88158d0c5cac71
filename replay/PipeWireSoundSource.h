#pragma once

#include "replay/SoundSource.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <map>
#include <string>
#include <mutex>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_hook;
struct pw_registry;

namespace kv {

// The game's sound: the playback stream of the game's process once PipeWire shows one, until
// then all that the desktop plays, as the default output's monitor hears it. 48 kHz stereo,
// read on PipeWire's own thread and handed to next(). PipeWire is reached on the first next(),
// on the recorder's sound thread, so that a desktop without it costs the replay its sound only.
class PipeWireSoundSource final : public SoundSource {
public:
    // `gameProcess` 0: all that the desktop plays.
    explicit PipeWireSoundSource(long gameProcess = 0);
    ~PipeWireSoundSource() override;

    // Throws Failure when PipeWire cannot be reached or ends the stream.
    SoundChunk next(std::chrono::milliseconds timeout) override;
    void interrupt() override;
    QString heard() const override;
    void follow(long process) override;

    // PipeWire's callbacks, on its thread.
    void bufferReady();
    void stateChanged(int state, const char *error);
    void clientAppeared(std::uint32_t id, const char *process);
    void nodeAppeared(std::uint32_t id, const char *mediaClass, const char *client, const char *serial);
    void globalRemoved(std::uint32_t id);

private:
    void connect();
    int connectStream(const char *target);
    void release();

    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    std::unique_ptr<spa_hook> m_listener;
    pw_registry *m_registry = nullptr;
    std::unique_ptr<spa_hook> m_registryListener;
    long m_gameProcess; // under PipeWire's thread's lock once it runs
    // PipeWire's thread only: clients' processes, the streams that play (their clients by
    // serial, and their serials by the ids PipeWire takes them back with).
    std::multimap<std::uint32_t, long> m_clients;
    std::map<std::string, std::uint32_t> m_playing;
    std::map<std::uint32_t, std::string> m_streamSerials;
    void retarget();

    mutable std::mutex m_mutex; // all below
    std::condition_variable m_wake;
    std::deque<SoundChunk> m_chunks;
    QString m_ended;
    int m_interrupts = 0;
    bool m_followsGame = false;
    std::string m_target; // the stream's serial, empty for the monitor
};

} // namespace kv
