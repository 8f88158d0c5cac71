/*
 * Keeps one atomic error number per Call, indexed by the enumerator's value, so the array needs a
 * slot for each enumerator.
 */
#include "base/FileSystemCalls.h"

#include <array>
#include <atomic>

namespace kv::FileSystemCalls {

namespace {

std::array<std::atomic<int>, 4> refusals {};

} // namespace

void refuse(Call call, int err)
{
    refusals[std::size_t(call)].store(err, std::memory_order_relaxed);
}

int refusal(Call call)
{
    return refusals[std::size_t(call)].load(std::memory_order_relaxed);
}

} // namespace kv::FileSystemCalls
