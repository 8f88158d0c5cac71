# Where the rolling clip's pictures come from: an X11 window through xcb (Damage tells when it
# was drawn, MIT-SHM carries the pixels) and the desktop's screen cast through the portal and
# PipeWire. No widgets.
find_package(Qt6 REQUIRED COMPONENTS Gui DBus)
find_package(PkgConfig REQUIRED)
pkg_check_modules(REPLAY_XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-damage)
pkg_check_modules(REPLAY_PIPEWIRE REQUIRED IMPORTED_TARGET libpipewire-0.3)
add_library(kv_replay_sources STATIC
  FrameSource.h
  LinuxReplaySources.cpp
  PipeWireSoundSource.cpp
  PipeWireSoundSource.h
  PipeWireStream.cpp
  PipeWireStream.h
  PortalFrameSource.cpp
  PortalFrameSource.h
  PortalScreenCast.cpp
  PortalScreenCast.h
  ReplaySources.h
  X11FrameSource.cpp
  X11FrameSource.h)
target_compile_options(kv_replay_sources PRIVATE ${KV_WARNINGS})
target_link_libraries(kv_replay_sources PUBLIC kv_base Qt6::Gui Qt6::DBus
  PRIVATE PkgConfig::REPLAY_XCB PkgConfig::REPLAY_PIPEWIRE)
