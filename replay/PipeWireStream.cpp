/*
 * Receives a screen cast from PipeWire and turns its buffers into 32-bit pictures. The constructor
 * builds loop, context, core and stream in that order and starts the loop's thread last; the
 * stream's events then arrive on that thread. A format event stores the picture's layout and
 * answers with the kinds of memory wanted, and a process event copies the newest buffer and hands
 * the picture on. release() undoes all of it, for the destructor as well as for a constructor that
 * fails midway.
 */
#include "replay/PipeWireStream.h"

#include "base/Failure.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kv {

namespace {

PipeWireStream *self(void *data)
{
    return static_cast<PipeWireStream *>(data);
}

// PipeWire keeps a pointer to this table while the listener is hooked, so it must outlive every
// stream. `data` is the PipeWireStream given to pw_stream_add_listener.
const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = [](void *data, pw_stream_state, pw_stream_state state, const char *error) {
        self(data)->stateChanged(state, error);
    };
    events.param_changed = [](void *data, uint32_t id, const spa_pod *param) {
        if (id == SPA_PARAM_Format)
            self(data)->formatChanged(param);
    };
    events.process = [](void *data) { self(data)->bufferReady(); };
    return events;
}();

// The spa builders are macros made of GNU C statement expressions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"

// The formats a picture of 32 bits a point comes in; the desktops offer their screens in one
// of them when no GPU buffer is asked for.
const spa_pod *formats(spa_pod_builder &builder)
{
    spa_rectangle size{1920, 1080};
    spa_rectangle smallest{1, 1};
    spa_rectangle largest{16384, 16384};
    spa_fraction rate{30, 1};
    spa_fraction slowest{0, 1};
    spa_fraction fastest{1000, 1};
    // In an enum choice the first value is the default and is listed again among the alternatives:
    // the 5 counts BGRx twice and three others once.
    return static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
}

// Buffers in memory this process can map, not on a GPU.
const spa_pod *mappableBuffers(spa_pod_builder &builder)
{
    // The flags are a set of bits, one for each data type's number, so a buffer of either type
    // will do.
    return static_cast<const spa_pod *>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
}

#pragma GCC diagnostic pop

// Locks PipeWire's thread out of the stream for a scope.
class LoopLock {
public:
    explicit LoopLock(pw_thread_loop *loop) : m_loop(loop) { pw_thread_loop_lock(m_loop); }
    ~LoopLock() { pw_thread_loop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pw_thread_loop *m_loop;
};

} // namespace

PipeWireStream::PipeWireStream(int fd, std::uint32_t node, std::function<void(QImage)> picture,
                               std::function<void(const QString &)> ended)
    : m_picture(std::move(picture)), m_ended(std::move(ended)), m_listener(new spa_hook{})
{
    pw_init(nullptr, nullptr);
    m_loop = pw_thread_loop_new("kv-screencast", nullptr);
    if (m_loop)
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    // The connect call owns `fd` from here, even when it fails. Only without a context does nobody
    // take it, and then it is closed here so that it does not leak.
    if (m_context)
        m_core = pw_context_connect_fd(m_context, fd, nullptr, 0);
    else
        ::close(fd);
    if (m_core)
        m_stream = pw_stream_new(m_core, "kvetchpad replay",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    int connected = -EIO;
    if (m_stream) {
        pw_stream_add_listener(m_stream, m_listener, &streamEvents, this);
        std::uint8_t space[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof space);
        const spa_pod *params[] = {formats(builder)};
        connected = pw_stream_connect(
            m_stream, PW_DIRECTION_INPUT, node,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    }
    // Started only now: until here nothing ran on PipeWire's thread.
    if (connected < 0 || pw_thread_loop_start(m_loop) < 0) {
        // A constructor that throws gets no destructor call, so whatever was built up to here is
        // undone by hand.
        release();
        throw Failure(QStringLiteral("Запись экрана невозможна: PipeWire не отдаёт экран (%1).")
                          .arg(QString::fromLocal8Bit(strerror(connected < 0 ? -connected : EIO))));
    }
}

PipeWireStream::~PipeWireStream()
{
    release();
}

// Works from any stage of construction, since each step checks its pointer first. The order is the
// reverse of the building: stream, core, context, loop.
void PipeWireStream::release()
{
    if (m_loop) {
        {
            LoopLock lock(m_loop);
            if (m_stream) {
                // Unhooked before the disconnect, so that the state change it causes does not
                // reach stateChanged() and get reported as an ending.
                spa_hook_remove(m_listener);
                pw_stream_disconnect(m_stream);
                pw_stream_destroy(m_stream);
            }
            if (m_core)
                pw_core_disconnect(m_core);
        }
        // Stopping waits for PipeWire's thread to finish, so the lock must be free by now: a
        // thread still waiting for it could never end.
        pw_thread_loop_stop(m_loop);
        if (m_context)
            pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }
    m_stream = nullptr;
    m_core = nullptr;
    m_context = nullptr;
    m_loop = nullptr;
    delete m_listener;
    m_listener = nullptr;
}

// Runs before the first usable buffer, because bufferReady() rejects everything while the size is
// zero. A null format, sent when the format is cleared, leaves the previous values in place.
void PipeWireStream::formatChanged(const spa_pod *format)
{
    if (!format)
        return;
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    spa_video_info_raw info{};
    // Parsed into locals, so that a format that is not raw video changes none of the members.
    if (spa_format_parse(format, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video
        || mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(format, &info) < 0)
        return;
    m_format = info.format;
    m_width = static_cast<int>(info.size.width);
    m_height = static_cast<int>(info.size.height);
    std::uint8_t space[256];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, space, sizeof space);
    const spa_pod *params[] = {mappableBuffers(builder)};
    // The answer to the format: the stream goes on to agree on its buffers with this restriction
    // on their memory.
    pw_stream_update_params(m_stream, params, 1);
}

void PipeWireStream::bufferReady()
{
    // Only the newest buffer is worth copying; older ones go straight back.
    pw_buffer *newest = nullptr;
    // A dequeued buffer has to be queued again, or the stream runs out of them. The one held so
    // far is returned as soon as a newer one is found, so at most one is kept after the loop.
    while (pw_buffer *buffer = pw_stream_dequeue_buffer(m_stream)) {
        if (newest)
            pw_stream_queue_buffer(m_stream, newest);
        newest = buffer;
    }
    if (!newest)
        return;
    const spa_data &data = newest->buffer->datas[0];
    const bool swapRedBlue = m_format == SPA_VIDEO_FORMAT_RGBx || m_format == SPA_VIDEO_FORMAT_RGBA;
    const bool known = swapRedBlue || m_format == SPA_VIDEO_FORMAT_BGRx || m_format == SPA_VIDEO_FORMAT_BGRA;
    // Without a positive stride the rows are taken as packed: a width of 1920 gives 7680 bytes.
    const std::size_t stride = data.chunk && data.chunk->stride > 0 ? std::size_t(data.chunk->stride) : std::size_t(m_width) * 4;
    const std::size_t offset = data.chunk ? data.chunk->offset : 0;
    // The last row needs only its own points, not a full stride. For 1920x1080 at a stride of 8192
    // and offset 0 that is 8192 * 1079 + 7680 = 8846848 bytes, which must fit in maxsize;
    // otherwise the copy would read past the mapping.
    const bool whole = data.data && data.chunk && data.chunk->size > 0 && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)
        && m_width > 0 && m_height > 0 && stride >= std::size_t(m_width) * 4
        && offset + stride * std::size_t(m_height - 1) + std::size_t(m_width) * 4 <= data.maxsize;
    if (known && whole) {
        QImage picture(m_width, m_height, QImage::Format_RGB32);
        const auto *from = static_cast<const std::uint8_t *>(data.data) + offset;
        for (int y = 0; y < m_height; ++y) {
            const auto *in = reinterpret_cast<const std::uint32_t *>(from + stride * std::size_t(y));
            auto *out = reinterpret_cast<std::uint32_t *>(picture.scanLine(y));
            if (swapRedBlue) {
                // Swaps the lowest and third bytes and sets the top one: 0x00332211 becomes
                // 0xff112233.
                for (int x = 0; x < m_width; ++x)
                    out[x] = ((in[x] & 0xffu) << 16) | (in[x] & 0xff00u) | ((in[x] >> 16) & 0xffu) | 0xff000000u;
            } else {
                // The colours are already in QImage's order; only the top byte is set, because
                // Format_RGB32 expects it to be 0xff.
                for (int x = 0; x < m_width; ++x)
                    out[x] = in[x] | 0xff000000u;
            }
        }
        m_picture(std::move(picture));
    }
    // Reached for skipped pictures too, and only after the copy: once queued, the memory may be
    // written again.
    pw_stream_queue_buffer(m_stream, newest);
}

void PipeWireStream::stateChanged(int state, const char *error)
{
    // An error can be followed by the unconnected state; the flag keeps the second from reaching
    // m_ended.
    if (m_over)
        return;
    if (state == PW_STREAM_STATE_ERROR)
        m_ended(QStringLiteral("Запись экрана прервана: %1.").arg(QString::fromUtf8(error ? error : "ошибка PipeWire")));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        m_ended(QStringLiteral("Запись экрана прервана: рабочий стол больше не показывает экран."));
    else
        return;
    m_over = true;
}

} // namespace kv
