/*
 * Plays a stereo sine tone of a given frequency through PipeWire, silent until it is told to
 * sound. playTone connects the stream and starts its loop, and returns the object only if all of
 * that worked. From then on PipeWire calls fill() for buffers, while start() merely sets an atomic
 * flag that fill() reads.
 */
#include "WindowTone.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr int rate = 48'000;
constexpr int channels = 2;
constexpr float loudness = 0.5f;

// A playback stream of this process, on PipeWire's thread. It asks for a short quantum so that
// the tone is heard within a few milliseconds of start(), as the recorder's picture of the
// moment is taken.
class PipeWireWindowTone final : public WindowTone {
public:
    // Phase advance per frame in radians: at 480 Hz it is 2π / 100, so a cycle takes 100 frames.
    explicit PipeWireWindowTone(int frequency) : m_step(2 * std::numbers::pi * frequency / rate) {}

    ~PipeWireWindowTone() override
    {
        // The loop stops first, since the stream may not be destroyed from here unlocked while it
        // runs. The checks cover an open() that failed part-way.
        if (m_loop)
            pw_thread_loop_stop(m_loop);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_loop)
            pw_thread_loop_destroy(m_loop);
    }

    bool open()
    {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("counting-window-tone", nullptr);
        if (!m_loop)
            return false;
        // Static because the stream keeps a pointer to this table; the object itself arrives as
        // data.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = [](void *data) { static_cast<PipeWireWindowTone *>(data)->fill(); };
            return e;
        }();
        // 128 frames at 48000 per second ask for a quantum of about 2.7 ms.
        m_stream = pw_stream_new_simple(pw_thread_loop_get_loop(m_loop), "counting window",
                                        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                          PW_KEY_MEDIA_ROLE, "Game", PW_KEY_NODE_LATENCY, "128/48000",
                                                          nullptr),
                                        &events, this);
        if (!m_stream)
            return false;
        std::uint8_t space[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof space);
        // The spa builders are macros made of GNU C statement expressions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = rate;
        info.channels = channels;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod *params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
#pragma GCC diagnostic pop
        // RT_PROCESS runs fill() on the realtime data thread, so it must not block or allocate.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                                        | PW_STREAM_FLAG_RT_PROCESS);
        return pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) >= 0
               && pw_thread_loop_start(m_loop) >= 0;
    }

    void start() override { m_on = true; }

    // Silence until started, so that the stream is there, and followed, before the tone.
    void fill()
    {
        pw_buffer *buffer = pw_stream_dequeue_buffer(m_stream);
        if (!buffer)
            return;
        spa_data &data = buffer->buffer->datas[0];
        if (data.data) {
            constexpr std::uint32_t stride = sizeof(float) * channels;
            // A frame takes 8 bytes, so 8192 bytes hold 1024 frames; a request for 128 lowers that
            // to 128, and a request of 0 leaves the full buffer.
            std::uint32_t frames = data.maxsize / stride;
            if (buffer->requested > 0 && buffer->requested < frames)
                frames = std::uint32_t(buffer->requested);
            auto *out = static_cast<float *>(data.data);
            // Read once, so a buffer is wholly tone or wholly silence. The phase stands still
            // during silence, so the tone begins at zero without a jump.
            const bool on = m_on;
            for (std::uint32_t i = 0; i < frames; ++i) {
                const float value = on ? loudness * float(std::sin(m_phase)) : 0.0f;
                if (on)
                    m_phase += m_step;
                for (int c = 0; c < channels; ++c)
                    out[i * channels + std::uint32_t(c)] = value;
            }
            data.chunk->offset = 0;
            data.chunk->stride = int(stride);
            data.chunk->size = frames * stride;
        }
        // Queued even when there was no memory to fill, as a dequeued buffer has to go back to the
        // stream.
        pw_stream_queue_buffer(m_stream, buffer);
    }

private:
    pw_thread_loop *m_loop = nullptr;
    pw_stream *m_stream = nullptr;
    std::atomic<bool> m_on = false;
    double m_phase = 0;
    double m_step;
};

} // namespace

std::unique_ptr<WindowTone> playTone(int frequency)
{
    auto tone = std::make_unique<PipeWireWindowTone>(frequency);
    // On failure the destructor releases whatever open() had made.
    if (!tone->open())
        return nullptr;
    return tone;
}
