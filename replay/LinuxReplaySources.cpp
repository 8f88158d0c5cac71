/*
 * Picks the Linux sources behind the common factory functions: X11 for a window, the portal for
 * the screen cast, PipeWire for sound.
 */
#include "replay/ReplaySources.h"

#include "replay/PipeWireSoundSource.h"
#include "replay/PortalFrameSource.h"
#include "replay/X11FrameSource.h"

namespace kv::ReplaySources {

std::unique_ptr<WindowFrameSource> window()
{
    return std::make_unique<X11FrameSource>();
}

std::unique_ptr<ScreenCastSource> screenCast()
{
    return std::make_unique<PortalFrameSource>();
}

std::unique_ptr<SoundSource> sound()
{
    return std::make_unique<PipeWireSoundSource>();
}

} // namespace kv::ReplaySources
