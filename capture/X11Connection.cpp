/*
 * Reaches the X server in two ways: through the connection Qt already holds, or through a short
 * one of its own that only tests whether the server answers.
 */
#include "capture/X11Connection.h"

#include <QGuiApplication>

namespace kv {

xcb_connection_t *x11Connection()
{
    if (!qGuiApp)
        return nullptr;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t x11Root()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return XCB_NONE;
    // Qt opens the display's default screen; the program has no other.
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

bool x11ServerReachable()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // xcb_connect() returns an object even on failure, so the error state decides, and a failed
    // connection is also released.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached;
}

} // namespace kv
