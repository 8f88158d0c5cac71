#include "app/ProgramFonts.h"

#include <fontconfig/fontconfig.h>

namespace kv {

// fontconfig keeps the configuration it loads as its current one, which Qt's font database then
// finds in place. A failure here is left for Qt to meet and report in its own way.
ProgramFonts::ProgramFonts() : m_warmUp([] { FcInit(); }) {}

ProgramFonts::~ProgramFonts()
{
    ready();
}

void ProgramFonts::ready()
{
    if (m_warmUp.joinable())
        m_warmUp.join();
}

} // namespace kv
