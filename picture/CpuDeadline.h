#pragma once

#include <QtGlobal>

namespace kv {

// A limit on the processor time the calling thread spends from now on. Unlike a limit on the
// clock, it does not run out sooner when other programs keep the machine busy, so the same
// picture loads or is refused the same way on any machine load.
class CpuDeadline {
public:
    // Never runs out.
    CpuDeadline() = default;
    // Negative millis: never runs out.
    explicit CpuDeadline(qint64 millis);

    bool hasExpired() const;

private:
    qint64 m_endNanos = -1;
};

} // namespace kv
