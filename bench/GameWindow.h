/*
 * Puts a picture on the X screen as a focused window at the root's origin, uploading it in bands
 * of rows and returning once the server has handled the requests.
 */
#pragma once

#include <QImage>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// A full-screen window of a client of its own, as a game's would be, holding `frame`; it takes
// the focus.
inline xcb_window_t showGame(xcb_connection_t *connection, const QImage &frame)
{
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // Override-redirect keeps the window manager out: the map takes effect at once, so the window
    // can take the focus below.
    const uint32_t values[] = {1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      std::uint16_t(frame.width()), std::uint16_t(frame.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    const QImage pixels = frame.convertToFormat(QImage::Format_RGB32);
    // The limit counts 4-byte units; half is left spare for the request's header. With 65535 units
    // and 15360-byte rows, 131070 / 15360 gives 8 rows.
    const int rowsPerRequest = std::max(1, int(xcb_get_maximum_request_length(connection) * 4 / 2) / int(pixels.bytesPerLine()));
    for (int y = 0; y < pixels.height(); y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, pixels.height() - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, std::uint16_t(pixels.width()),
                      std::uint16_t(rows), 0, std::int16_t(y), 0, screen->root_depth,
                      std::uint32_t(rows * pixels.bytesPerLine()), pixels.constScanLine(y));
    }
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Waiting for a reply flushes the queue and proves the earlier requests were processed.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return window;
}
