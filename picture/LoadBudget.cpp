#include "picture/LoadBudget.h"

#include "picture/PictureLimits.h"

namespace kv {

LoadBudget LoadBudget::picker()
{
    return LoadBudget{PictureLimits::maxFileBytes, 50000, qint64(32) << 20, 1500, -1};
}

LoadBudget LoadBudget::preview()
{
    return LoadBudget{qint64(64) << 20, 20000, qint64(8) << 20, 500, 600};
}

} // namespace kv
