#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kv {

// xcb's replies and errors are the caller's to free with free().
template <class Reply>
using XcbOwned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
XcbOwned<Reply> xcbOwned(Reply *reply)
{
    return XcbOwned<Reply>(reply, &std::free);
}

// The X server connection and root window of the running QGuiApplication; null when the
// program does not run on X11 (natively on Wayland, offscreen).
xcb_connection_t *x11Connection();
xcb_window_t x11Root();

// Whether DISPLAY names an X server that takes a connection; needs no QGuiApplication.
bool x11ServerReachable();

} // namespace kv
