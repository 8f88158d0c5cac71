#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

namespace kv {

// A limit on the processor time the calling thread spends from now on. Unlike a limit on the
// clock, it does not run out sooner when other programs keep the machine busy, so the same
// picture loads or is refused the same way on any machine load. A stop flag, raised from
// another thread, runs it out at once: a load nobody waits for any more ends as one out of time.
class CpuDeadline {
public:
    // Never runs out.
    CpuDeadline() = default;
    // Negative millis: never runs out on its own.
    explicit CpuDeadline(qint64 millis, std::shared_ptr<const std::atomic<bool>> stop = nullptr);

    bool hasExpired() const;

private:
    qint64 m_endNanos = -1;
    std::shared_ptr<const std::atomic<bool>> m_stop;
};

} // namespace kv
