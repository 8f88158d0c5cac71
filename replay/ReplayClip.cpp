#include "replay/ReplayClip.h"

#include <algorithm>

namespace kv {

namespace {

// A picture stays on screen until the next one; the last has no next, so it is given the
// interval before it (or a frame at 30/s when it is alone).
constexpr std::int64_t loneFrameMicros = 33'333;

} // namespace

std::int64_t ReplayClip::durationMicros() const
{
    if (packets.isEmpty())
        return 0;
    const std::int64_t last = packets.constLast()->pts;
    const std::int64_t lastLength = packets.size() > 1 ? last - packets.at(packets.size() - 2)->pts : loneFrameMicros;
    return last - packets.constFirst()->pts + std::max<std::int64_t>(lastLength, 1);
}

} // namespace kv
