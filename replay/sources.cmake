# Where the rolling clip's pictures come from: an X11 window through xcb (Damage tells when it
# was drawn, MIT-SHM carries the pixels) and the desktop's screen cast through the portal and
# PipeWire. No widgets.
find_package(Qt6 REQUIRED COMPONENTS Gui)
find_package(PkgConfig REQUIRED)
pkg_check_modules(REPLAY_XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-damage)
add_library(kv_replay_sources STATIC
  FrameSource.h
  X11FrameSource.cpp
  X11FrameSource.h)
target_compile_options(kv_replay_sources PRIVATE ${KV_WARNINGS})
target_link_libraries(kv_replay_sources PUBLIC kv_base Qt6::Gui PRIVATE PkgConfig::REPLAY_XCB)
