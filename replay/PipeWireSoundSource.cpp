#include "replay/PipeWireSoundSource.h"

#include "base/Failure.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

constexpr int rate = 48'000;
constexpr int channels = 2;
// What is held for a sound thread that has fallen behind: beyond it the oldest goes.
constexpr std::size_t heldChunks = 200;

PipeWireSoundSource *self(void *data)
{
    return static_cast<PipeWireSoundSource *>(data);
}

const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void *data, pw_stream_state, pw_stream_state state, const char *error) {
        self(data)->stateChanged(state, error);
    };
    events.process = [](void *data) { self(data)->bufferReady(); };
    return events;
}();

// The spa builders are macros made of GNU C statement expressions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

const spa_pod *format(spa_pod_builder &builder)
{
    spa_audio_info_raw info{};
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

PipeWireSoundSource::PipeWireSoundSource() = default;

PipeWireSoundSource::~PipeWireSoundSource()
{
    release();
}

QString PipeWireSoundSource::heard() const
{
    return QStringLiteral("звук: весь вывод");
}

void PipeWireSoundSource::connect()
{
    pw_init(nullptr, nullptr);
    m_listener = std::make_unique<spa_hook>();
    m_loop = pw_thread_loop_new("kv-sound", nullptr);
    if (m_loop)
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    if (m_context)
        m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core) {
        const int err = errno;
        release();
        fail(QString::fromLocal8Bit(strerror(err ? err : EIO)));
    }
    // The default output's monitor: what the tester hears.
    m_stream = pw_stream_new(m_core, "kvetchpad replay",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Game", PW_KEY_STREAM_CAPTURE_SINK, "true", nullptr));
    int connected = -EIO;
    if (m_stream) {
        pw_stream_add_listener(m_stream, m_listener.get(), &streamEvents, this);
        std::uint8_t space[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof space);
        const spa_pod *params[] = {format(builder)};
        connected = pw_stream_connect(
            m_stream, PW_DIRECTION_INPUT, PW_ID_ANY,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    }
    if (connected < 0 || pw_thread_loop_start(m_loop) < 0) {
        release();
        fail(QString::fromLocal8Bit(strerror(connected < 0 ? -connected : EIO)));
    }
}

void PipeWireSoundSource::release()
{
    if (m_loop) {
        pw_thread_loop_lock(m_loop);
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
    m_stream = nullptr;
    m_core = nullptr;
    m_context = nullptr;
    m_loop = nullptr;
}

SoundChunk PipeWireSoundSource::next(std::chrono::milliseconds timeout)
{
    if (!m_loop)
        connect();
    std::unique_lock lock(m_mutex);
    const int interrupts = m_interrupts;
    m_wake.wait_for(lock, timeout,
                    [&] { return !m_chunks.empty() || !m_ended.isEmpty() || m_interrupts != interrupts; });
    if (!m_chunks.empty()) {
        SoundChunk chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        return chunk;
    }
    if (!m_ended.isEmpty())
        throw Failure(m_ended);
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
    while (pw_buffer *buffer = pw_stream_dequeue_buffer(m_stream)) {
        const spa_data &data = buffer->buffer->datas[0];
        if (data.data && data.chunk && data.chunk->size > 0 && data.chunk->offset + data.chunk->size <= data.maxsize) {
            SoundChunk chunk;
            chunk.channels = channels;
            chunk.sampleRate = rate;
            const auto *from = reinterpret_cast<const float *>(static_cast<const std::uint8_t *>(data.data) + data.chunk->offset);
            chunk.samples.assign(from, from + data.chunk->size / sizeof(float));
            chunk.heard = now - std::chrono::microseconds(chunk.frames() * 1'000'000 / rate);
            std::lock_guard lock(m_mutex);
            m_chunks.push_back(std::move(chunk));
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
    if (state == PW_STREAM_STATE_ERROR)
        ended = QStringLiteral("PipeWire прервал звук: %1").arg(QString::fromUtf8(error ? error : "ошибка"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        ended = QStringLiteral("PipeWire прервал звук");
    else
        return;
    std::lock_guard lock(m_mutex);
    if (m_ended.isEmpty())
        m_ended = ended;
    m_wake.notify_all();
}

} // namespace kv
