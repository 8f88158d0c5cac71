/*
 * Answers questions about X windows and reads their pixels, over the connection of the running
 * QGuiApplication. The window queries send a request and wait for its reply, and without a
 * connection they give 0, false or an empty value. Nothing is remembered between calls, so a
 * window may move or vanish from one call to the next. Relations between windows are found by
 * climbing from parent to parent up to the root. The two picture functions try shared memory first
 * and fall back on Qt's own reading.
 */
#include "capture/X11Grabber.h"

#include "capture/X11Connection.h"
#include "capture/X11SharedImage.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kv::X11Grabber {

namespace {

// The argument 1 asks only for an atom that already exists, so a name that nobody has interned
// gives XCB_NONE instead of a new atom.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto reply = xcbOwned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

bool hasProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    // A length of 0 fetches no data: the type alone decides, since the server reports the type
    // None for a property the window lacks.
    const auto reply = xcbOwned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    return reply && reply->type != XCB_NONE;
}

xcb_window_t parentOf(xcb_connection_t *connection, xcb_window_t window)
{
    const auto tree = xcbOwned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    // XCB_NONE stands both for a failed query, as when the window is gone, and for the root, which
    // has no parent. The loops that climb have to stop on it.
    return tree ? tree->parent : XCB_NONE;
}

// The root's child that holds `window`: the window manager's frame around it where one runs.
xcb_window_t rootChild(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_window_t root = x11Root();
    // With window 30 in frame 20 on the root, the parent of 30 is 20, so the climb goes on; the
    // parent of 20 is the root, so 20 is returned. If a query fails on the way, the last window
    // reached is returned.
    for (xcb_window_t parent = parentOf(connection, window); parent != XCB_NONE && parent != root;
         parent = parentOf(connection, window))
        window = parent;
    return window;
}

QScreen *screenFor(const QRect &area)
{
    // The centre can lie on no monitor, for example in a gap between two of them; the primary
    // screen then stands in.
    QScreen *screen = QGuiApplication::screenAt(area.center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

std::uint32_t focusedWindow()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return 0;
    const auto focus = xcbOwned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    const xcb_window_t root = x11Root();
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root)
        return 0;
    // A program may focus a window inside its own; the window manager marks the top-level one
    // with WM_STATE. Without a window manager the top-level one is the root's child.
    const xcb_atom_t wmState = atom(connection, "WM_STATE");
    xcb_window_t window = focus->focus;
    // The focused window itself is tested before its parents, so the nearest window with WM_STATE
    // wins and a frame around it is not reached. A failed query on the way up ends the search with
    // 0.
    while (true) {
        if (wmState != XCB_NONE && hasProperty(connection, window, wmState))
            return window;
        const xcb_window_t parent = parentOf(connection, window);
        if (parent == XCB_NONE)
            return 0;
        if (parent == root)
            return window;
        window = parent;
    }
}

std::int64_t processOf(std::uint32_t window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || window == 0)
        return 0;
    const xcb_atom_t pid = atom(connection, "_NET_WM_PID");
    if (pid == XCB_NONE)
        return 0;
    const auto reply = xcbOwned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // The request asks for one 32-bit unit, thus 4 bytes. A property of another type comes back
    // without a value, which the length check catches before the value is read.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
}

bool isAmong(std::uint32_t window, const QList<std::uint32_t> &own)
{
    xcb_connection_t *connection = x11Connection();
    const xcb_window_t root = x11Root();
    // The climb starts at the window itself, so a member of the list counts as well as anything
    // nested in it. Window 0 and a missing connection both give false.
    for (xcb_window_t w = window; connection && w != XCB_NONE && w != root; w = parentOf(connection, w))
        if (own.contains(w))
            return true;
    return false;
}

QList<std::uint32_t> stackedAbove(std::uint32_t window, const QList<std::uint32_t> &windows)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return {};
    const xcb_window_t root = x11Root();
    const auto topLevel = [connection](xcb_window_t w) { return rootChild(connection, w); };
    const auto tree = xcbOwned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return {};
    // Bottom first.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const QList<xcb_window_t> stack(children, children + xcb_query_tree_children_length(tree.get()));
    // A higher index is nearer the top. With the stack 5, 8, 9 and the window held by 5, the level
    // is 0, and one held by 9 has index 2 and is above. A window that is not found gets -1 and
    // never counts as above.
    const qsizetype level = stack.indexOf(topLevel(window));
    QList<std::uint32_t> above;
    for (const std::uint32_t w : windows)
        if (stack.indexOf(topLevel(w)) > level)
            above << w;
    return above;
}

QRect windowRect(std::uint32_t window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return {};
    const auto geometry = xcbOwned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    // The geometry's own position is relative to the parent, which may be a frame, so the window's
    // corner is translated to the root's coordinates instead.
    const auto origin = xcbOwned(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, x11Root(), 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

QRect frameRect(std::uint32_t window)
{
    xcb_connection_t *connection = x11Connection();
    return connection ? windowRect(rootChild(connection, window)) : QRect();
}

bool isViewable(std::uint32_t window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const auto attributes = xcbOwned(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    // Viewable needs every ancestor mapped too: a window still mapped inside an unmapped frame
    // counts as gone from the screen.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool windowManagerRuns()
{
    xcb_connection_t *connection = x11Connection();
    // If the atom does not exist, the server answers the request for XCB_NONE with an error, the
    // reply is null and the result is false.
    return connection && hasProperty(connection, x11Root(), atom(connection, "_NET_SUPPORTING_WM_CHECK"));
}

// The window's own pixels, in the window's coordinates and device pixels: through shared
// memory where the server offers it, else as Qt reads them (xcb GetImage on the window). Qt's
// coordinates are device-independent, the server's are pixels: the same only unscaled.
QImage grabWindow(std::uint32_t window, const QRect &area)
{
    const QRect rect = windowRect(window);
    const QRect part = area & rect;
    if (part.isEmpty())
        return {};
    QScreen *screen = screenFor(part);
    // For a window at 100,50 of 800x600 and an area at 0,0 of 500x400, the common part is 400x350
    // at 100,50, which becomes 0,0 in the window.
    const QRect inWindow = part.translated(-rect.topLeft());
    if (screen->devicePixelRatio() == 1.0) {
        if (QImage image = X11SharedImage::read(window, inWindow); !image.isNull())
            return image;
    }
    return screen->grabWindow(window, inWindow.x(), inWindow.y(), inWindow.width(), inWindow.height()).toImage();
}

QImage grabScreen(const QRect &area)
{
    QScreen *screen = screenFor(area);
    // Qt's reading takes an offset from the screen's corner, while the shared read of the root
    // takes the area as it is. On a monitor that starts at x 1920, an area at 1920 gives the
    // offset 0.
    const QPoint at = area.topLeft() - screen->geometry().topLeft();
    if (screen->devicePixelRatio() == 1.0) {
        if (QImage image = X11SharedImage::read(x11Root(), area); !image.isNull())
            return image;
    }
    return screen->grabWindow(0, at.x(), at.y(), area.width(), area.height()).toImage();
}

void setMapped(std::uint32_t window, bool mapped)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    if (mapped)
        xcb_map_window(connection, window);
    else
        xcb_unmap_window(connection, window);
    // Neither request has a reply to wait for, so the flush is what sends it at once. The caller
    // learns of the result by asking isViewable().
    xcb_flush(connection);
}

} // namespace kv::X11Grabber
