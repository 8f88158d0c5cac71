#pragma once

#include <cstdint>

namespace kv {

// How many pictures a second the recorder reads. A token bucket at the cap, holding two so that
// a window drawing at exactly the cap is not thinned by jitter. When more than a quarter of a
// second's pictures are dropped within a second because the encoder is busy, the cap halves
// (down to 5); each full second without a drop then raises it by a tenth of the highest.
// Times are microseconds on one steady clock. Not thread-safe.
class FrameRateGovernor {
public:
    explicit FrameRateGovernor(int maxPerSecond);

    // Whether a picture arriving now is read; it takes a token when it is.
    bool admit(std::int64_t now);
    // A picture that was read was dropped unencoded.
    void dropped(std::int64_t now);
    int cap() const { return m_cap; }

    static constexpr int lowestCap = 5;

private:
    int m_max;
    int m_cap;
    double m_tokens = 2;
    std::int64_t m_lastArrival = -1;
    std::int64_t m_windowStart = -1; // the second in which drops are counted
    int m_drops = 0;
    std::int64_t m_calmSince = -1; // the last drop or change of the cap
};

} // namespace kv
