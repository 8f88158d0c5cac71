#pragma once

namespace kv {

// What the replay records of the sound: the recorded game's own stream (all that the desktop
// plays when the game's cannot be told apart), all that the desktop plays, or nothing.
enum class ReplaySound { Game, All, None };

} // namespace kv
