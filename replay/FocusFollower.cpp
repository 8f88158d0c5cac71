#include "replay/FocusFollower.h"

namespace kv {

namespace {

// Enough for a tester's games and launchers; an older one settles again when it comes back.
constexpr qsizetype rememberedWindows = 8;

} // namespace

FocusFollower::FocusFollower(std::chrono::milliseconds settle) : m_settle(settle) {}

std::uint32_t FocusFollower::update(std::uint32_t focused, Clock::time_point now)
{
    if (focused == 0 || focused == m_game) {
        m_candidate = 0;
        return m_game;
    }
    if (focused != m_candidate) {
        m_candidate = focused;
        m_candidateSince = now;
    }
    if (m_game != 0 && !m_recorded.contains(focused) && now - m_candidateSince < m_settle)
        return 0;
    m_game = focused;
    m_candidate = 0;
    m_recorded.removeAll(focused);
    m_recorded.prepend(focused);
    if (m_recorded.size() > rememberedWindows)
        m_recorded.removeLast();
    return m_game;
}

} // namespace kv
