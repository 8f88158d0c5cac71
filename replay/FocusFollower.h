#pragma once

#include <QList>

#include <chrono>
#include <cstdint>

namespace kv {

// Which window the replay records as the focus moves about the desktop. The game is the first
// window with the focus; a glance at another window (a chat, a launcher) records nothing, so
// that the clip holds the game's last picture for that moment and never shows the other
// window. A window that keeps the focus for `settle` becomes the recorded one (the game
// restarted in a new window, a second game), and a window recorded before is taken back at once.
// Windows are X11 ids or HWNDs (which fit in 32 bits on 64-bit Windows too); 0 is none. Not thread-safe.
class FocusFollower {
public:
    using Clock = std::chrono::steady_clock;

    explicit FocusFollower(std::chrono::milliseconds settle = std::chrono::seconds(3));

    // `focused` is the window with the focus at `now` when it is none of the program's own,
    // else 0: typing a bug leaves the recording on the game. Returns the window to record now,
    // 0 for none.
    std::uint32_t update(std::uint32_t focused, Clock::time_point now);

private:
    std::chrono::milliseconds m_settle;
    std::uint32_t m_game = 0;
    std::uint32_t m_candidate = 0;
    Clock::time_point m_candidateSince;
    QList<std::uint32_t> m_recorded; // the latest first
};

} // namespace kv
