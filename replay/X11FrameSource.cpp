/*
 * Reads pictures of one X window, and only when the server reports that it was drawn. setWindow()
 * and interrupt() may come from other threads: they leave a request in the state and write to an
 * eventfd. next() runs on the reading thread, picks up those requests, drains the X events and,
 * when the window was drawn or has just been chosen, clears its damage and grabs it. Otherwise it
 * sleeps in poll() on the X connection and the eventfd until the deadline. Pixels come through a
 * shared memory segment where the server can attach one, and over the connection where it cannot.
 */
#include "replay/X11FrameSource.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace kv {

namespace {

// Replies and events from xcb are malloc'ed; this frees them however the scope is left.
template <typename T> struct Freed {
    // Owned by this object, so whatever is assigned here must come from malloc or be null.
    T *p = nullptr;
    ~Freed() { std::free(p); }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Waits for the server's verdict, which costs a round trip; meant for requests sent in their
// _checked form, whose errors are kept for this call instead of going to the event queue.
bool failed(xcb_connection_t *connection, xcb_void_cookie_t cookie)
{
    xcb_generic_error_t *error = xcb_request_check(connection, cookie);
    std::free(error);
    return error != nullptr;
}

// X pixels in 32 bits, as the server's byte order stores them, into QImage's 0xffRRGGBB: the
// pad byte of a 24-bit window is whatever the server left there.
void copyRow(const std::uint32_t *from, std::uint32_t *to, int count, bool swapBytes)
{
    // A pixel read as 0x33221100 turns into 0x00112233 and, with the top byte set, 0xff112233.
    if (swapBytes) {
        for (int i = 0; i < count; ++i)
            to[i] = __builtin_bswap32(from[i]) | 0xff000000u;
    } else {
        for (int i = 0; i < count; ++i)
            to[i] = from[i] | 0xff000000u;
    }
}

} // namespace

struct X11FrameSource::State {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    // The extension's event numbers are assigned by the server, so this is worked out at
    // connection time.
    std::uint8_t damageNotify = 0;
    bool swapBytes = false;

    // Once a segment cannot be set up this goes false and stays so, and later grabs do not try
    // again.
    bool useSharedMemory = false;
    int shmId = -1;
    void *shmAddress = nullptr;
    xcb_shm_seg_t shmSegment = 0;
    std::size_t shmSize = 0;

    FileDescriptor wake;
    // A one-time request: the next() that sees it also clears it.
    std::atomic<bool> interrupted{false};
    // Guards `requested` and `changed`, through which setWindow() talks to the reading thread.
    std::mutex mutex;
    std::uint32_t requested = 0;
    bool changed = false;

    // Used on the reading thread only.
    xcb_window_t window = 0;
    xcb_damage_damage_t damage = 0;
    // Asks for one grab without a damage event, since a newly followed window may not be redrawn
    // for a long time.
    bool pictureOwed = false;
    // The picture last handed out, against which the next grab is compared.
    QImage last;

    void releaseSegment()
    {
        // The server is told to let go while the connection is still open; the id itself needs no
        // removal here, as it was marked for it when attached.
        if (shmSegment)
            xcb_shm_detach(connection, shmSegment);
        if (shmAddress)
            shmdt(shmAddress);
        shmSegment = 0;
        shmAddress = nullptr;
        shmSize = 0;
    }

    // A segment the server can write `size` bytes into; false when the server cannot attach
    // ours (another machine, another user's limits), and pictures then come over the wire.
    bool segmentFor(std::size_t size)
    {
        // The segment only grows, so a smaller window reuses the larger one; the zero size after a
        // release forces a new one.
        if (size <= shmSize)
            return true;
        releaseSegment();
        shmId = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmId < 0)
            return useSharedMemory = false;
        void *address = shmat(shmId, nullptr, 0);
        if (address == reinterpret_cast<void *>(-1)) {
            // The segment has no user yet and would outlive the process if it were not removed
            // here.
            shmctl(shmId, IPC_RMID, nullptr);
            return useSharedMemory = false;
        }
        const xcb_shm_seg_t segment = xcb_generate_id(connection);
        // The answer is awaited before the removal below: a segment marked for removal and
        // attached by nobody would be gone. Our own attachment keeps it alive meanwhile.
        const bool refused = failed(connection, xcb_shm_attach_checked(connection, segment, shmId, 0));
        // Marked for removal at once: the segment goes away with the last of us and the server.
        shmctl(shmId, IPC_RMID, nullptr);
        if (refused) {
            shmdt(address);
            return useSharedMemory = false;
        }
        shmAddress = address;
        shmSegment = segment;
        shmSize = size;
        return true;
    }
};

X11FrameSource::X11FrameSource(const QString &display) : m_state(std::make_unique<State>())
{
    State &s = *m_state;
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    // A null name makes xcb use DISPLAY. xcb_connect does not return null on failure but a
    // connection in an error state, which still has to be disconnected.
    s.connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(s.connection)) {
        xcb_disconnect(s.connection);
        s.connection = nullptr;
        throw Failure(QStringLiteral("Запись экрана невозможна: нет связи с X-сервером «%1».")
                          .arg(name.isEmpty() ? qEnvironmentVariable("DISPLAY") : display));
    }
    const xcb_setup_t *setup = xcb_get_setup(s.connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // xcb gives the screen as a number, and the roots can only be reached by stepping through the
    // list.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t *screen = screens.data;
    s.root = screen->root;
    s.screenWidth = screen->width_in_pixels;
    s.screenHeight = screen->height_in_pixels;
    s.swapBytes = setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST;

    int bitsPerPixel = 0;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == screen->root_depth)
            bitsPerPixel = formats.data->bits_per_pixel;
    }
    // Depth alone is not enough: a server may pack 24-bit pixels into 3 bytes, while copyRow()
    // steps through 4 at a time.
    if ((screen->root_depth != 24 && screen->root_depth != 32) || bitsPerPixel != 32) {
        xcb_disconnect(s.connection);
        s.connection = nullptr;
        throw Failure(QStringLiteral("Запись экрана невозможна: X-сервер показывает точки глубиной %1 бит, "
                                     "а записать можно только 24 и 32.")
                          .arg(screen->root_depth));
    }

    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(s.connection, &xcb_damage_id);
    Freed<xcb_damage_query_version_reply_t> damageVersion;
    // The version exchange is also required by the extension before its other requests may be
    // used.
    if (damage && damage->present)
        damageVersion.p = xcb_damage_query_version_reply(
            s.connection, xcb_damage_query_version(s.connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
            nullptr);
    if (!damageVersion) {
        xcb_disconnect(s.connection);
        s.connection = nullptr;
        throw Failure(QStringLiteral("Запись экрана невозможна: X-сервер не сообщает, когда окна "
                                     "перерисованы (нет расширения DAMAGE)."));
    }
    s.damageNotify = static_cast<std::uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);

    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(s.connection, &xcb_shm_id);
    if (shm && shm->present) {
        Freed<xcb_shm_query_version_reply_t> shmVersion{
            xcb_shm_query_version_reply(s.connection, xcb_shm_query_version(s.connection), nullptr)};
        s.useSharedMemory = static_cast<bool>(shmVersion);
    }

    s.wake = FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!s.wake.isOpen()) {
        // Saved first, because disconnecting may change errno.
        const int err = errno;
        xcb_disconnect(s.connection);
        s.connection = nullptr;
        throw Failure(QStringLiteral("Запись экрана невозможна: %1").arg(systemErrorText(err)));
    }
}

X11FrameSource::~X11FrameSource()
{
    State &s = *m_state;
    if (!s.connection)
        return;
    if (s.damage)
        xcb_damage_destroy(s.connection, s.damage);
    // Has to precede the disconnect, as detaching sends a request.
    s.releaseSegment();
    xcb_flush(s.connection);
    xcb_disconnect(s.connection);
}

bool X11FrameSource::sharedMemory() const
{
    return m_state->useSharedMemory;
}

void X11FrameSource::setWindow(std::uint32_t window)
{
    State &s = *m_state;
    {
        // Following the same window again would drop its damage and read a picture already
        // recorded once more.
        const std::lock_guard lock(s.mutex);
        if (s.requested == window)
            return;
        s.requested = window;
        // The window is followed later, by next() on the reading thread, so the damage object is
        // touched by that thread alone. Requests made in between collapse into the newest.
        s.changed = true;
    }
    // Wakes a next() asleep in poll(); if none is running, the count stays and ends the next sleep
    // at once.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(s.wake.get(), &one, sizeof one);
}

void X11FrameSource::interrupt()
{
    State &s = *m_state;
    // Set before the write, so that the woken thread finds it. With no next() running, the flag
    // stays and makes the following call return a null picture.
    s.interrupted = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(s.wake.get(), &one, sizeof one);
}

void X11FrameSource::follow(std::uint32_t window)
{
    State &s = *m_state;
    // State of the old window is dropped even when the new one is 0 or cannot be followed; next()
    // then just waits, as `window` is 0.
    if (s.damage)
        xcb_damage_destroy(s.connection, s.damage);
    s.damage = 0;
    s.window = 0;
    s.last = QImage();
    s.pictureOwed = false;
    if (!window)
        return;
    const xcb_damage_damage_t damage = xcb_generate_id(s.connection);
    // Non-empty level: one event when the window goes from clean to drawn; subtracting the
    // damage before each read makes the next drawing report again.
    if (failed(s.connection,
               xcb_damage_create_checked(s.connection, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)))
        return;
    s.damage = damage;
    s.window = window;
    s.pictureOwed = true;
}

bool X11FrameSource::drainEvents()
{
    State &s = *m_state;
    bool drawn = false;
    // Emptied completely, so that several events for one window lead to a single grab. The mask
    // removes the bit that marks events sent by another client, and the damage id filters out late
    // events of a window followed earlier.
    while (xcb_generic_event_t *event = xcb_poll_for_event(s.connection)) {
        // Errors of requests nobody waits for (the damage of a window already gone) land here
        // too and mean nothing more than that the window went.
        if ((event->response_type & 0x7f) == s.damageNotify
            && reinterpret_cast<xcb_damage_notify_event_t *>(event)->damage == s.damage)
            drawn = true;
        std::free(event);
    }
    if (xcb_connection_has_error(s.connection))
        throw Failure(QStringLiteral("Запись экрана прервана: связь с X-сервером потеряна."));
    return drawn;
}

QImage X11FrameSource::grab()
{
    State &s = *m_state;
    xcb_connection_t *c = s.connection;
    // Both requests are sent before either reply is awaited, which saves a round trip. The second
    // gives the window's corner in screen coordinates.
    const auto geometryCookie = xcb_get_geometry(c, s.window);
    const auto placeCookie = xcb_translate_coordinates(c, s.window, s.root, 0, 0);
    Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, geometryCookie, nullptr)};
    Freed<xcb_translate_coordinates_reply_t> place{xcb_translate_coordinates_reply(c, placeCookie, nullptr)};
    if (!geometry || !place || geometry->width == 0 || geometry->height == 0)
        return {};
    if (geometry->depth != 24 && geometry->depth != 32)
        return {};

    // The server refuses to read a window any part of which lies off the screen, so only the
    // part on the screen is read and the rest of the picture stays black.
    const int width = geometry->width;
    const int height = geometry->height;
    // In window coordinates: a window 800 wide at x = -100 on a 1920 screen gives left 100 and
    // right 800, so 700 columns are read. At x = 1500, left is 0 and right 420.
    const int left = std::max(0, -place->dst_x);
    const int top = std::max(0, -place->dst_y);
    const int right = std::min(width, s.screenWidth - place->dst_x);
    const int bottom = std::min(height, s.screenHeight - place->dst_y);
    if (right <= left || bottom <= top)
        return {};
    const int readWidth = right - left;
    const int readHeight = bottom - top;
    const std::size_t bytes = std::size_t(readWidth) * std::size_t(readHeight) * 4;

    const std::uint32_t *pixels = nullptr;
    Freed<xcb_get_image_reply_t> plain;
    Freed<xcb_shm_get_image_reply_t> shared;
    // A failed segment is no error here: the same grab goes on with the plain request below.
    if (s.useSharedMemory && s.segmentFor(bytes)) {
        shared.p = xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, s.window, static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                              static_cast<std::uint16_t>(readWidth), static_cast<std::uint16_t>(readHeight),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s.shmSegment, 0),
            nullptr);
        // The window may have gone or moved since its place was asked, and the server then
        // refuses; the caller takes the null picture as nothing new.
        if (!shared)
            return {};
        pixels = static_cast<const std::uint32_t *>(s.shmAddress);
    } else {
        plain.p = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.window, static_cast<std::int16_t>(left),
                          static_cast<std::int16_t>(top), static_cast<std::uint16_t>(readWidth),
                          static_cast<std::uint16_t>(readHeight), ~0u),
            nullptr);
        // The length is checked because the copy below trusts it for every row.
        if (!plain || std::size_t(xcb_get_image_data_length(plain.p)) < bytes)
            return {};
        pixels = reinterpret_cast<const std::uint32_t *>(xcb_get_image_data(plain.p));
    }

    QImage image(width, height, QImage::Format_RGB32);
    // Filled only when a part is missing; otherwise the copy overwrites each pixel.
    if (readWidth != width || readHeight != height)
        image.fill(Qt::black);
    // Source rows are packed at readWidth pixels, while the target keeps the full window size and
    // is offset by `left` and `top`, so the picture size does not change as the window slides off
    // the screen.
    for (int y = 0; y < readHeight; ++y)
        copyRow(pixels + std::size_t(y) * readWidth,
                reinterpret_cast<std::uint32_t *>(image.scanLine(top + y)) + left, readWidth, s.swapBytes);
    return image;
}

QImage X11FrameSource::next(std::chrono::milliseconds timeout)
{
    State &s = *m_state;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (s.interrupted.exchange(false))
            return {};
        std::uint32_t window = 0;
        bool changed = false;
        {
            const std::lock_guard lock(s.mutex);
            // Takes the request and clears it in one step under the lock; follow() runs after it,
            // since it waits for the server.
            std::swap(changed, s.changed);
            window = s.requested;
        }
        if (changed)
            follow(window);

        const bool drawn = drainEvents();
        if (s.window && (drawn || s.pictureOwed)) {
            s.pictureOwed = false;
            // Before reading, so that drawing during the read reports again.
            xcb_damage_subtract(s.connection, s.damage, XCB_NONE, XCB_NONE);
            QImage image = grab();
            // A redraw that left the picture as it was is no new picture.
            if (!image.isNull() && image != s.last) {
                s.last = image;
                return image;
            }
            // Reading waited for replies, during which events may have come into the queue
            // that the descriptor no longer shows.
            continue;
        }

        // Rounded up, so that a remainder of 0.4 ms waits 1 ms instead of ending early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd waits[2] = {{xcb_get_file_descriptor(s.connection), POLLIN, 0}, {s.wake.get(), POLLIN, 0}};
        // Bounded to a minute to fit poll's int; a longer timeout simply goes round the loop
        // again.
        const int ready = ::poll(waits, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
        if (ready > 0 && (waits[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            // Reading sets the counter back to zero; otherwise poll() would return at once from
            // then on.
            [[maybe_unused]] const auto got = ::read(s.wake.get(), &count, sizeof count);
        }
    }
}

} // namespace kv
