#include "picture/LoadBudget.h"

#include "picture/PictureLimits.h"

namespace kv {

// A 3840 x 2160 screenshot decodes in well under half a second, so two and a half seconds leave room for
// a slow machine and a sanitizer build while a picture that would keep the window busy far
// longer is refused.
LoadBudget LoadBudget::picker()
{
    return LoadBudget{PictureLimits::maxFileBytes, 50000, qint64(32) << 20, 1500, 2500};
}

LoadBudget LoadBudget::preview()
{
    return LoadBudget{qint64(64) << 20, 20000, qint64(8) << 20, 500, 600};
}

} // namespace kv
