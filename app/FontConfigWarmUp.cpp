#include "app/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace kv {

// fontconfig keeps the configuration it loads as its current one, which Qt's font database then
// finds in place. A failure here is left for Qt to meet and report in its own way.
FontConfigWarmUp::FontConfigWarmUp() : m_thread([] { FcInit(); }) {}

FontConfigWarmUp::~FontConfigWarmUp()
{
    wait();
}

void FontConfigWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace kv
