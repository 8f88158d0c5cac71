/*
 * Captures the sound of the game's process, or the default output's monitor while the game has no
 * stream. The first next() connects and starts PipeWire's thread; from then on bufferReady()
 * queues chunks there and next() takes them. Registry events record clients and playing streams,
 * and retarget() reconnects when the choice changes. The loop's lock guards the stream and these
 * records; m_mutex guards what the callers' threads share with PipeWire's: the chunks, the
 * interrupt count, the end message and the target.
 */
#include "replay/PipeWireSoundSource.h"

#include "base/Failure.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

// Both are asked for in format() and stamped on each chunk by bufferReady(), so they must stay the
// same in both places.
constexpr int rate = 48'000;
constexpr int channels = 2;
// What is held for a sound thread that has fallen behind: beyond it the oldest goes.
constexpr std::size_t heldChunks = 200;

PipeWireSoundSource *self(void *data)
{
    return static_cast<PipeWireSoundSource *>(data);
}

// PipeWire keeps a pointer to this table, not a copy, so it has to outlive the streams; the same
// goes for registryEvents.
const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void *data, pw_stream_state, pw_stream_state state, const char *error) {
        self(data)->stateChanged(state, error);
    };
    events.process = [](void *data) { self(data)->bufferReady(); };
    return events;
}();

const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    // A node names its client, and the client its process: PipeWire's own record of the
    // connection's peer, and what the program says it is. They differ for a game that plays
    // through PulseAudio, whose clients all connect from the PulseAudio server.
    events.global = [](void *data, uint32_t id, uint32_t, const char *type, uint32_t, const spa_dict *props) {
        if (!props)
            return;
        if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
            self(data)->clientAppeared(id, spa_dict_lookup(props, PW_KEY_SEC_PID));
            self(data)->clientAppeared(id, spa_dict_lookup(props, PW_KEY_APP_PROCESS_ID));
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            self(data)->nodeAppeared(id, spa_dict_lookup(props, PW_KEY_MEDIA_CLASS),
                                     spa_dict_lookup(props, PW_KEY_CLIENT_ID), spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL));
        }
    };
    events.global_remove = [](void *data, uint32_t id) { self(data)->globalRemoved(id); };
    return events;
}();

// The spa builders are macros made of GNU C statement expressions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

const spa_pod *format(spa_pod_builder &builder)
{
    spa_audio_info_raw info{};
    // Interleaved floats: bufferReady() reads the buffers as such without checking.
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate;
    info.channels = channels;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

#pragma GCC diagnostic pop

[[noreturn]] void fail(const QString &why)
{
    throw Failure(QStringLiteral("PipeWire не отдаёт звук (%1)").arg(why));
}

} // namespace

PipeWireSoundSource::PipeWireSoundSource(long gameProcess) : m_gameProcess(gameProcess) {}

PipeWireSoundSource::~PipeWireSoundSource()
{
    release();
}

QString PipeWireSoundSource::heard() const
{
    // retarget() changes this on PipeWire's thread.
    std::lock_guard lock(m_mutex);
    return m_followsGame ? QStringLiteral("звук игры") : QStringLiteral("звук: весь вывод");
}

void PipeWireSoundSource::connect()
{
    pw_init(nullptr, nullptr);
    m_listener = std::make_unique<spa_hook>();
    m_loop = pw_thread_loop_new("kv-sound", nullptr);
    // Each step runs only if the one before succeeded, so a null m_core stands for a failure of
    // any of them.
    if (m_loop)
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    if (m_context)
        m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core) {
        // Read before release(), whose calls may change errno.
        const int err = errno;
        release();
        fail(QString::fromLocal8Bit(strerror(err ? err : EIO)));
    }
    // The stream and the registry are set up before the thread starts, so no callback runs beside
    // this and the loop's lock is not needed.
    int connected = connectStream(nullptr);
    // The game's stream is looked for among the nodes PipeWire shows, now and as they come.
    if (connected >= 0) {
        m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
        m_registryListener = std::make_unique<spa_hook>();
        if (m_registry)
            pw_registry_add_listener(m_registry, m_registryListener.get(), &registryEvents, this);
    }
    // connectStream() returns a negative errno, turned back for strerror().
    if (connected < 0 || pw_thread_loop_start(m_loop) < 0) {
        release();
        fail(QString::fromLocal8Bit(strerror(connected < 0 ? -connected : EIO)));
    }
}

// Without a target the default output's monitor, what the tester hears; on PipeWire's thread
// once it runs.
int PipeWireSoundSource::connectStream(const char *target)
{
    if (m_stream) {
        // The hook goes first: otherwise disconnecting would report the unconnected state to
        // stateChanged(), which would take it for the end of the sound.
        spa_hook_remove(m_listener.get());
        pw_stream_disconnect(m_stream);
        pw_stream_destroy(m_stream);
        *m_listener = spa_hook{};
    }
    pw_properties *properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Game", nullptr);
    // The target is a node's serial, as nodeAppeared() recorded it. Without one, this property
    // makes PipeWire capture a sink's output rather than a microphone.
    if (target)
        pw_properties_set(properties, PW_KEY_TARGET_OBJECT, target);
    else
        pw_properties_set(properties, PW_KEY_STREAM_CAPTURE_SINK, "true");
    // The stream takes the properties over, also when it fails, so they are not freed here.
    m_stream = pw_stream_new(m_core, "kvetchpad replay", properties);
    if (!m_stream)
        return -EIO;
    pw_stream_add_listener(m_stream, m_listener.get(), &streamEvents, this);
    std::uint8_t space[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, space, sizeof space);
    // The format lies in the local array above, which has to live until pw_stream_connect()
    // returns.
    const spa_pod *params[] = {format(builder)};
    return pw_stream_connect(m_stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                             static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                             params, 1);
}

void PipeWireSoundSource::clientAppeared(std::uint32_t id, const char *process)
{
    // Text that is no number gives 0, which retarget() never matches, as it wants a process above
    // 0.
    if (process)
        m_clients.emplace(id, std::strtol(process, nullptr, 10));
}

void PipeWireSoundSource::nodeAppeared(std::uint32_t id, const char *mediaClass, const char *client, const char *serial)
{
    // Only streams that play sound count; microphones, sinks and recorders have other classes.
    if (!mediaClass || !client || !serial || std::strcmp(mediaClass, "Stream/Output/Audio") != 0)
        return;
    // Two records are needed: the serial leads to the client when a stream is chosen, while a
    // removal names only the id, which leads back to the serial.
    m_playing[serial] = std::uint32_t(std::strtoul(client, nullptr, 10));
    m_streamSerials[id] = serial;
    retarget();
}

// A game that stops its sound closes its stream: what was heard from it would be silence from
// then on, so the game's next stream is taken, or the monitor until it starts one.
void PipeWireSoundSource::globalRemoved(std::uint32_t id)
{
    // The id may be a client's or a stream's, so both records are tried. An id of neither changes
    // nothing.
    m_clients.erase(id);
    const auto stream = m_streamSerials.find(id);
    if (stream == m_streamSerials.end())
        return;
    m_playing.erase(stream->second);
    m_streamSerials.erase(stream);
    retarget();
}

void PipeWireSoundSource::follow(long process)
{
    // Before connecting there is no thread to lock out and no stream to move; the process is used
    // once streams appear.
    if (!m_loop) {
        m_gameProcess = process;
        return;
    }
    // Keeps PipeWire's callbacks out while the process and the stream change.
    pw_thread_loop_lock(m_loop);
    if (process != m_gameProcess) {
        m_gameProcess = process;
        retarget();
    }
    pw_thread_loop_unlock(m_loop);
}

// The first stream the game's process plays, else the monitor; on PipeWire's thread or under its
// lock.
void PipeWireSoundSource::retarget()
{
    std::string target;
    for (const auto &[serial, client] : m_playing) {
        const auto [first, last] = m_clients.equal_range(client);
        for (auto known = first; known != last && target.empty(); ++known)
            if (m_gameProcess > 0 && known->second == m_gameProcess)
                target = serial;
        if (!target.empty())
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        // Leaves a running stream alone when the choice is the same, since reconnecting would
        // interrupt the sound. An empty target equals the monitor: without a game stream before or
        // now, nothing happens.
        if (target == (m_followsGame ? m_target : std::string()))
            return;
    }
    // m_mutex is not held while connecting, because stateChanged() takes it too. A game stream
    // that cannot be connected falls back to the monitor.
    bool following = !target.empty() && connectStream(target.c_str()) >= 0;
    if (!following)
        (void)connectStream(nullptr);
    std::lock_guard lock(m_mutex);
    // Records what was really connected, so that after a fallback the next retarget() tries the
    // game's stream again.
    m_target = following ? target : std::string();
    m_followsGame = following;
}

void PipeWireSoundSource::release()
{
    // Without a loop nothing else was made, so this may be called again, as the destructor does
    // after a failed connect().
    if (m_loop) {
        // The objects are destroyed under the lock, since the thread may still be running
        // callbacks. The lock must be let go before the stop, which waits for that thread to
        // finish.
        pw_thread_loop_lock(m_loop);
        if (m_registry) {
            spa_hook_remove(m_registryListener.get());
            pw_proxy_destroy(reinterpret_cast<pw_proxy *>(m_registry));
        }
        if (m_stream) {
            spa_hook_remove(m_listener.get());
            pw_stream_disconnect(m_stream);
            pw_stream_destroy(m_stream);
        }
        if (m_core)
            pw_core_disconnect(m_core);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        if (m_context)
            pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }
    // Cleared so that a later next() connects anew instead of using what was destroyed.
    m_stream = nullptr;
    m_registry = nullptr;
    m_core = nullptr;
    m_context = nullptr;
    m_loop = nullptr;
}

SoundChunk PipeWireSoundSource::next(std::chrono::milliseconds timeout)
{
    // A failed connect() throws and leaves m_loop null, so another call tries again.
    if (!m_loop)
        connect();
    std::unique_lock lock(m_mutex);
    // The wait ends when the count differs from the one at entry, so an interrupt is told apart
    // from a chance wake-up without a flag to reset.
    const int interrupts = m_interrupts;
    m_wake.wait_for(lock, timeout,
                    [&] { return !m_chunks.empty() || !m_ended.isEmpty() || m_interrupts != interrupts; });
    // Chunks go before the end message: sound heard before the stream broke is still delivered,
    // and only then does the call throw. The message is kept, so later calls throw as well.
    if (!m_chunks.empty()) {
        SoundChunk chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        return chunk;
    }
    if (!m_ended.isEmpty())
        throw Failure(m_ended);
    // A timeout or an interrupt gives a chunk without samples.
    return {};
}

void PipeWireSoundSource::interrupt()
{
    std::lock_guard lock(m_mutex);
    ++m_interrupts;
    m_wake.notify_all();
}

// A buffer's samples end now, give or take the graph's quantum: its first was heard that long ago.
void PipeWireSoundSource::bufferReady()
{
    const auto now = std::chrono::steady_clock::now();
    // Takes all buffers that are ready. Each goes back to the stream below even when its data is
    // skipped, or PipeWire would run out of buffers to fill.
    while (pw_buffer *buffer = pw_stream_dequeue_buffer(m_stream)) {
        const spa_data &data = buffer->buffer->datas[0];
        // An empty chunk, or one reaching past the mapped memory, is skipped: with a maxsize of
        // 4096, offset 1024 and size 4096 end at 5120.
        if (data.data && data.chunk && data.chunk->size > 0 && data.chunk->offset + data.chunk->size <= data.maxsize) {
            SoundChunk chunk;
            chunk.channels = channels;
            chunk.sampleRate = rate;
            const auto *from = reinterpret_cast<const float *>(static_cast<const std::uint8_t *>(data.data) + data.chunk->offset);
            // The size is in bytes: 8192 make 2048 floats. They are copied because the buffer is
            // handed back right after.
            chunk.samples.assign(from, from + data.chunk->size / sizeof(float));
            // 1024 frames at 48000 a second put the first sample 21333 microseconds before now.
            chunk.heard = now - std::chrono::microseconds(chunk.frames() * 1'000'000 / rate);
            std::lock_guard lock(m_mutex);
            m_chunks.push_back(std::move(chunk));
            // With no reader the queue stays at 200 chunks and loses the oldest.
            if (m_chunks.size() > heldChunks)
                m_chunks.pop_front();
            m_wake.notify_all();
        }
        pw_stream_queue_buffer(m_stream, buffer);
    }
}

void PipeWireSoundSource::stateChanged(int state, const char *error)
{
    QString ended;
    // These two states end the capture; others, such as connecting or paused, are part of normal
    // running.
    if (state == PW_STREAM_STATE_ERROR)
        ended = QStringLiteral("PipeWire прервал звук: %1").arg(QString::fromUtf8(error ? error : "ошибка"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        ended = QStringLiteral("PipeWire прервал звук");
    else
        return;
    std::lock_guard lock(m_mutex);
    // The first message is kept: an error is often followed by a disconnection, which says less.
    if (m_ended.isEmpty())
        m_ended = ended;
    m_wake.notify_all();
}

} // namespace kv
