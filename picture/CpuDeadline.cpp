/*
 * Measures the calling thread's own processor time against an end fixed at construction, so a
 * deadline must be checked on the thread that made it.
 */
#include "picture/CpuDeadline.h"

#include <ctime>

namespace kv {

namespace {

qint64 threadNanos()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

CpuDeadline::CpuDeadline(qint64 millis, std::shared_ptr<const std::atomic<bool>> stop)
    : m_endNanos(millis < 0 ? -1 : threadNanos() + millis * 1000000), m_stop(std::move(stop))
{
}

bool CpuDeadline::hasExpired() const
{
    // Ends even a deadline without a time limit.
    if (m_stop && m_stop->load(std::memory_order_relaxed))
        return true;
    return m_endNanos >= 0 && threadNanos() >= m_endNanos;
}

} // namespace kv
