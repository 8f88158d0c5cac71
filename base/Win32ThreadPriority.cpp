#include "base/ThreadPriority.h"

#include <windows.h>

namespace kv {

// A Windows thread does not take its creator's priority: a QThread started with InheritPriority
// gets it from Qt, while threads started by std::thread or by a library (the encoder's own) run
// at normal priority.
void lowerThisThreadsPriority()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

} // namespace kv
