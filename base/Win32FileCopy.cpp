#include "base/FileCopy.h"

namespace kv {

// Windows copies inside the system only between names (CopyFileEx), never between two open
// files: every piece goes through the buffer.
int FileCopy::next(qint64 &got)
{
    got = 0;
    m_failedWriting = false;
    m_inSystem = false;
    return throughBuffer(got);
}

} // namespace kv
