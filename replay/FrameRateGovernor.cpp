/*
 * Limits how many pictures pass with a token bucket whose refill rate is m_cap. dropped() halves
 * the cap under load and restarts the calm period; admit() raises it again before refilling.
 */
#include "replay/FrameRateGovernor.h"

#include <algorithm>

namespace kv {

namespace {

constexpr std::int64_t second = 1'000'000;
constexpr double burst = 2;

} // namespace

FrameRateGovernor::FrameRateGovernor(int maxPerSecond)
    : m_max(std::max(lowestCap, maxPerSecond)), m_cap(m_max)
{
}

bool FrameRateGovernor::admit(std::int64_t now)
{
    if (m_calmSince < 0)
        m_calmSince = now;
    if (m_cap < m_max && now - m_calmSince >= second) {
        m_cap = std::min(m_max, m_cap + std::max(1, m_max / 10));
        m_calmSince = now;
    }
    if (m_lastArrival >= 0)
        m_tokens = std::min(burst, m_tokens + double(now - m_lastArrival) * m_cap / second);
    m_lastArrival = now;
    if (m_tokens < 1)
        return false;
    m_tokens -= 1;
    return true;
}

void FrameRateGovernor::dropped(std::int64_t now)
{
    m_calmSince = now;
    if (m_windowStart < 0 || now - m_windowStart >= second) {
        m_windowStart = now;
        m_drops = 0;
    }
    // At a cap of 30 the eighth drop in a window halves it to 15: 8 * 4 = 32 > 30.
    if (++m_drops * 4 > m_cap) {
        m_cap = std::max(lowestCap, m_cap / 2);
        m_windowStart = -1;
    }
}

} // namespace kv
