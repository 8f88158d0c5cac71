#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct spa_hook;
struct spa_pod;

namespace kv {

// One PipeWire video stream read on PipeWire's own thread: every buffer it delivers is copied
// into a picture and handed to `picture`; `ended` hears once why the stream stopped for good.
// Both are called on PipeWire's thread.
class PipeWireStream {
public:
    // Takes over `fd` (a PipeWire connection, as the portal opens one) and reads `node`.
    // Throws Failure when PipeWire cannot be started on it.
    PipeWireStream(int fd, std::uint32_t node, std::function<void(QImage)> picture,
                   std::function<void(const QString &)> ended);
    ~PipeWireStream();

    PipeWireStream(const PipeWireStream &) = delete;
    PipeWireStream &operator=(const PipeWireStream &) = delete;

    // PipeWire's callbacks, on its thread.
    void formatChanged(const spa_pod *format);
    void bufferReady();
    void stateChanged(int state, const char *error);

private:
    void release();

    std::function<void(QImage)> m_picture;
    std::function<void(const QString &)> m_ended;
    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    spa_hook *m_listener = nullptr;

    // Set by formatChanged, read by bufferReady, both on PipeWire's thread.
    std::uint32_t m_format = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_over = false;
};

} // namespace kv
