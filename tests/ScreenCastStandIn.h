/*
 * A client talks to the portal object over D-Bus: it creates a session, selects sources and starts
 * the cast, and each of these calls returns a request path on which a Response signal follows. The
 * answer to Start names a PipeWire node, which belongs to a video source that runs on a thread of
 * its own from construction on. OpenPipeWireRemote then hands the client a socket to the PipeWire
 * daemon, through which it reads that node. The source is built before the bus name is claimed, so
 * whoever finds the name finds a node already settled. The portal side needs the Qt event loop of
 * its thread to run.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A desktop that casts a fixed picture: a ScreenCast portal on a bus name of its own, granting
// every request at once, and a PipeWire video source drawing the picture 30 times a second in
// the chosen format. It stands in where the session's own portal cannot cast (the wlroots
// portal of a session without a GPU); PipeWire, its session manager and D-Bus are the real ones.

struct CastStream {
    uint node = 0;
    QVariantMap properties;
};
// Lets the struct travel inside a QVariant, as the "streams" result in Start does.
Q_DECLARE_METATYPE(CastStream)

inline QDBusArgument &operator<<(QDBusArgument &argument, const CastStream &stream)
{
    // The order of the fields is the wire format: a structure of a uint and a string-to-variant
    // map, (ua{sv}) in D-Bus terms. The reading operator must keep the same order.
    argument.beginStructure();
    argument << stream.node << stream.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, CastStream &stream)
{
    argument.beginStructure();
    argument >> stream.node >> stream.properties;
    argument.endStructure();
    return argument;
}

// Owns the PipeWire loop, connection and stream. The callbacks get `this` as their data and run on
// the loop's thread, so the object must stay at one address, and other threads take the loop's
// lock before touching the stream.
class CastSource {
public:
    CastSource(const QImage &picture, spa_video_format format) : m_format(format)
    {
        // The picture in the bytes of the format: BGRx is QImage's own RGB32 on this machine.
        m_picture = picture.convertToFormat(format == SPA_VIDEO_FORMAT_RGBx ? QImage::Format_RGBX8888
                                                                            : QImage::Format_RGB32);
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("cast-source", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        // Taken before the thread starts, so that no callback sees a half-built object. The lock
        // is given up only inside the timed waits below and at the end.
        pw_thread_loop_lock(m_loop);
        pw_thread_loop_start(m_loop);
        m_core = pw_context_connect(m_context, nullptr, 0);
        // Without a PipeWire daemon the node stays SPA_ID_INVALID, which the portal reports
        // through isValid(). The destructor copes with the stream and timer that were never made.
        if (!m_core) {
            pw_thread_loop_unlock(m_loop);
            return;
        }
        m_stream = pw_stream_new(m_core, "cast source",
                                 pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", nullptr));
        // Static because the stream keeps a pointer to the table and not a copy. The lambdas
        // capture nothing, as they must to serve as C callbacks.
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void *data, pw_stream_state, pw_stream_state, const char *) {
                auto *self = static_cast<CastSource *>(data);
                // Wakes the constructor, which waits for the node id; after that nobody is waiting
                // and the signal has no effect.
                pw_thread_loop_signal(self->m_loop, false);
            };
            e.param_changed = [](void *data, uint32_t id, const spa_pod *param) {
                // The parameter is null when a format is cleared. Buffers can be described only
                // once a format has been agreed on.
                if (param && id == SPA_PARAM_Format)
                    static_cast<CastSource *>(data)->askForBuffers();
            };
            e.process = [](void *data) { static_cast<CastSource *>(data)->draw(); };
            return e;
        }();
        pw_stream_add_listener(m_stream, &m_listener, &events, this);
        std::uint8_t space[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof space);
        spa_rectangle size{std::uint32_t(m_picture.width()), std::uint32_t(m_picture.height())};
        spa_fraction rate{30, 1};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
        // One fixed format, size and rate, with no ranges, so a consumer takes exactly this or the
        // link fails. The built object lies in `space` on the stack and is good only within this
        // constructor.
        const spa_pod *params[] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(m_format), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
#pragma GCC diagnostic pop
        // DRIVER makes this stream set the pace of its graph, which is why a timer has to trigger
        // it. MAP_BUFFERS has PipeWire map the memory, so that draw() finds a plain pointer in
        // data.data.
        pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        // The id comes from the daemon after connecting. Each wait releases the lock so that the
        // loop can work, and ends at a state change or after one second; after 100 waits the id is
        // left invalid.
        for (int i = 0; i < 100 && pw_stream_get_node_id(m_stream) == SPA_ID_INVALID; ++i)
            pw_thread_loop_timed_wait(m_loop, 1);
        m_node = pw_stream_get_node_id(m_stream);
        m_timer = pw_loop_add_timer(pw_thread_loop_get_loop(m_loop),
                                    [](void *data, uint64_t) {
                                        auto *self = static_cast<CastSource *>(data);
                                        pw_stream_trigger_process(self->m_stream);
                                    },
                                    this);
        // The first frame is due after 1 ms, then one every 33,333,333 ns, which makes 30 a second
        // and agrees with the rate offered above. The final false makes the first time relative to
        // now.
        timespec first{0, 1000000};
        timespec every{0, 33333333};
        pw_loop_update_timer(pw_thread_loop_get_loop(m_loop), m_timer, &first, &every, false);
        pw_thread_loop_unlock(m_loop);
    }

    ~CastSource()
    {
        // Timer, stream and connection go while the lock keeps callbacks out. The lock must be
        // released before the stop, which waits for the loop's thread to end; the context and the
        // loop itself go once that thread is gone.
        pw_thread_loop_lock(m_loop);
        if (m_timer)
            pw_loop_destroy_source(pw_thread_loop_get_loop(m_loop), m_timer);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_core)
            pw_core_disconnect(m_core);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }

    std::uint32_t node() const { return m_node; }

private:
    void askForBuffers()
    {
        // Four bytes a pixel, the same stride draw() writes with; the two must change together. A
        // picture of 640 by 480 gives a stride of 2560 and buffers of 1,228,800 bytes.
        const int stride = m_picture.width() * 4;
        std::uint8_t space[256];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof space);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
        // Asks for 4 buffers and accepts 2 to 8, each a single block of shared memory.
        const spa_pod *params[] = {static_cast<const spa_pod *>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(stride * m_picture.height()), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
            SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)))};
#pragma GCC diagnostic pop
        pw_stream_update_params(m_stream, params, 1);
    }

    void draw()
    {
        pw_buffer *buffer = pw_stream_dequeue_buffer(m_stream);
        // With all buffers still at the consumer this frame is skipped, and the timer tries again
        // at the next tick.
        if (!buffer)
            return;
        spa_data &data = buffer->buffer->datas[0];
        if (data.data) {
            const int stride = m_picture.width() * 4;
            // Row by row, because QImage gives access by scan line. A row of 32-bit pixels has no
            // padding, so width times four is all of it.
            for (int y = 0; y < m_picture.height(); ++y)
                std::memcpy(static_cast<std::uint8_t *>(data.data) + std::size_t(y) * stride, m_picture.constScanLine(y),
                            std::size_t(stride));
            data.chunk->offset = 0;
            data.chunk->stride = stride;
            data.chunk->size = std::uint32_t(stride * m_picture.height());
        }
        // Given back even when nothing was drawn, since a buffer that is kept would be missing
        // from the pool for good.
        pw_stream_queue_buffer(m_stream, buffer);
    }

    QImage m_picture;
    spa_video_format m_format;
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    spa_hook m_listener{};
    spa_source *m_timer = nullptr;
    std::uint32_t m_node = SPA_ID_INVALID;
};

// The class info sets the interface name under which the slots and properties appear on the bus.
// Both Available properties read cursorModes(), so changing its value changes both.
class ScreenCastStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableCursorModes READ cursorModes)
    Q_PROPERTY(uint AvailableSourceTypes READ cursorModes)

public:
    // The connection is private and named after the service, apart from the shared session bus
    // connection of the process. A client in the same process therefore talks to it as to another
    // program.
    ScreenCastStandIn(const QString &service, const QImage &picture, spa_video_format format)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, service)), m_source(picture, format)
    {
        qDBusRegisterMetaType<CastStream>();
        qDBusRegisterMetaType<QList<CastStream>>();
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        m_valid = m_bus.registerService(service) && m_source.node() != SPA_ID_INVALID;
    }
    ~ScreenCastStandIn() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    bool isValid() const { return m_valid; }
    // As when the tester stops the cast from the desktop's own controls.
    void closeSession()
    {
        // The path must be the session handle that CreateSession gives out, or the client would
        // not relate the signal to its session. Only the signal is sent; the source goes on
        // drawing.
        m_bus.send(QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop/session/1"),
                                              QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"))
                   << QVariantMap());
    }
    uint version() const { return 4; }
    uint cursorModes() const { return 1; }
    // The options of the last SelectSources call.
    QVariantMap selected() const { return m_selected; }
    // The tokens handed out, in order.
    QStringList grants() const { return m_grants; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message)
    {
        return respond(options, message,
                       {{QStringLiteral("session_handle"), QStringLiteral("/org/freedesktop/portal/desktop/session/1")}});
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath &, const QVariantMap &options, const QDBusMessage &message)
    {
        // Kept for the test and for Start, which reads persist_mode from it. There is one such
        // record for all sessions, and each call replaces it.
        m_selected = options;
        return respond(options, message, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath &, const QString &, const QVariantMap &options, const QDBusMessage &message)
    {
        const QList<CastStream> streams{{m_source.node(), {}}};
        QVariantMap results{{QStringLiteral("streams"), QVariant::fromValue(streams)}};
        // A token is handed out only if the last SelectSources asked for persist_mode 2. It is new
        // at each Start and stored in the same step, so two such starts leave two different
        // entries in grants().
        if (m_selected.value(QStringLiteral("persist_mode")).toUInt() == 2)
            results.insert(QStringLiteral("restore_token"), m_grants.emplace_back(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        return respond(options, message, results);
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &, const QVariantMap &)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
        // One byte less than the array holds: the zeroed structure then keeps a terminator even
        // for a path that is cut.
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // The descriptor object holds a duplicate of its own, so the original is closed here and
        // does not leak with every call.
        QDBusUnixFileDescriptor descriptor(fd);
        ::close(fd);
        return descriptor;
    }

private:
    QDBusObjectPath respond(const QVariantMap &options, const QDBusMessage &message, const QVariantMap &results)
    {
        // Builds the request path a client can work out in advance from its own bus name: ":1.42"
        // loses the colon and becomes "1_42", so the token "t1" gives a path ending in
        // "request/1_42/t1".
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // Sent from the event loop and not at once, so that the method's return value, which goes
        // out after the slot returns, reaches the client before the signal.
        QTimer::singleShot(0, this, [this, path, results] {
            QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Response"));
            // The code 0 means the request was granted; there is no path here that refuses one.
            response << uint(0) << results;
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection m_bus;
    // Declared after the bus connection and built in that order, before the constructor body,
    // which relies on the node id.
    CastSource m_source;
    bool m_valid = false;
    QVariantMap m_selected;
    QStringList m_grants;
};
