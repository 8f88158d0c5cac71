# Where the rolling clip's pictures come from on Windows: the game's window read from the screen
# with GDI. No sound source yet. No widgets.
add_library(kv_replay_sources STATIC
  FrameSource.h
  ReplaySources.h
  Win32FrameSource.cpp
  Win32FrameSource.h
  Win32ReplaySources.cpp)
target_compile_options(kv_replay_sources PRIVATE ${KV_WARNINGS})
target_link_libraries(kv_replay_sources PUBLIC kv_base Qt6::Gui PRIVATE gdi32 user32)
