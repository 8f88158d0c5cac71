#include "base/FileSizeLimit.h"

namespace kv::FileSizeLimit {

// Windows has no limit on the size of the files a program writes, and so no signal for passing it.
void failWritesPastIt() {}

} // namespace kv::FileSizeLimit
