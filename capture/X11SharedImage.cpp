#include "capture/X11SharedImage.h"

#include "capture/X11Connection.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <array>
#include <atomic>
#include <memory>
#include <utility>

namespace kv::X11SharedImage {

namespace {

// Pixels of depth 24 as 32-bit words in the program's byte order, as Format_RGB32 holds them.
bool plainPixels(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN))
        return false;
    bool thirtyTwoBits = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == 24)
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
    const auto geometry = xcbOwned(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return thirtyTwoBits && geometry && geometry->depth == 24;
}

bool sharesMemory(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(c, &xcb_shm_id);
    return shm && shm->present;
}

// A segment the server attaches, gone from the system once both sides let go of it.
class Segment {
public:
    Segment(xcb_connection_t *c, std::size_t size) : m_connection(c), m_size(size)
    {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return;
        void *address = shmat(id, nullptr, 0);
        if (address != reinterpret_cast<void *>(-1)) {
            const xcb_shm_seg_t segment = xcb_generate_id(c);
            if (const auto error = xcbOwned(xcb_request_check(c, xcb_shm_attach_checked(c, segment, std::uint32_t(id), 0))))
                shmdt(address);
            else {
                m_address = address;
                m_segment = segment;
            }
        }
        shmctl(id, IPC_RMID, nullptr);
    }
    // The server lets go of it, and so does the program unless a picture took it (release()).
    ~Segment()
    {
        if (m_segment)
            xcb_shm_detach(m_connection, m_segment);
        if (m_address)
            shmdt(m_address);
    }
    Segment(const Segment &) = delete;
    Segment &operator=(const Segment &) = delete;

    bool isValid() const { return m_address != nullptr; }
    std::size_t size() const { return m_size; }
    std::uint32_t *pixels() const { return static_cast<std::uint32_t *>(m_address); }
    xcb_shm_seg_t id() const { return m_segment; }
    void *release() { return std::exchange(m_address, nullptr); }

    // Lent to a picture that still lives.
    std::atomic<bool> lent{false};

private:
    xcb_connection_t *m_connection;
    std::size_t m_size;
    void *m_address = nullptr;
    xcb_shm_seg_t m_segment = 0;
};

// Memory first touched costs a fault a page on both sides, as much as the reading itself for a
// 4K frame: segments are kept from capture to capture, each lent to the picture read into it
// while that lives. Two, since the picture on screen lives until the next one has been read.
// A capture while both are lent gets a segment of its own, the picture's to the end.
std::array<Segment *, 2> kept{};

Segment *keptFree(std::size_t size)
{
    for (Segment *segment : kept)
        if (segment && segment->size() == size && !segment->lent.load(std::memory_order_acquire))
            return segment;
    return nullptr;
}

// A place for a new segment: an empty one, or one of another size no picture holds.
Segment **keptPlace(std::size_t size)
{
    for (Segment *&segment : kept)
        if (!segment)
            return &segment;
    for (Segment *&segment : kept)
        if (segment->size() != size && !segment->lent.load(std::memory_order_acquire))
            return &segment;
    return nullptr;
}

void giveBack(void *segment)
{
    static_cast<Segment *>(segment)->lent.store(false, std::memory_order_release);
}

void detachMemory(void *address)
{
    shmdt(address);
}

} // namespace

QImage read(std::uint32_t window, const QRect &area)
{
    xcb_connection_t *c = x11Connection();
    if (!c || area.isEmpty() || !sharesMemory(c) || !plainPixels(c, window))
        return {};
    const std::size_t width = std::size_t(area.width());
    const std::size_t count = width * std::size_t(area.height());
    std::unique_ptr<Segment> own;
    Segment *segment = keptFree(count * 4);
    if (!segment) {
        own = std::make_unique<Segment>(c, count * 4);
        if (!own->isValid())
            return {};
        segment = own.get();
    }
    const auto reply = xcbOwned(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, window, std::int16_t(area.x()), std::int16_t(area.y()), std::uint16_t(area.width()),
                          std::uint16_t(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(), 0),
        nullptr));
    if (!reply || reply->depth != 24)
        return {};
    // The byte above the colour is the server's padding; Format_RGB32 wants it opaque.
    std::uint32_t *pixels = segment->pixels();
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] |= 0xff000000u;
    const qsizetype stride = qsizetype(width * 4);
    if (own) {
        if (Segment **place = keptPlace(count * 4)) {
            delete *place;
            *place = own.release();
        }
    }
    if (!own) {
        segment->lent.store(true, std::memory_order_relaxed);
        QImage image(reinterpret_cast<uchar *>(pixels), area.width(), area.height(), stride, QImage::Format_RGB32,
                     &giveBack, segment);
        if (image.isNull())
            segment->lent.store(false, std::memory_order_relaxed);
        return image;
    }
    QImage image(reinterpret_cast<uchar *>(pixels), area.width(), area.height(), stride, QImage::Format_RGB32,
                 &detachMemory, pixels);
    if (!image.isNull())
        own->release();
    return image;
}

} // namespace kv::X11SharedImage
