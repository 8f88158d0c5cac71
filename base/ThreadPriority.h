#pragma once

namespace kv {

// Lets the game come first: the calling thread, and the threads it starts from now on, run at a
// lower priority than the rest of the program. Where the system does not allow it, nothing
// changes.
void lowerThisThreadsPriority();

} // namespace kv
