/*
 * Plays no tone: callers get a null pointer whatever number they pass.
 */
#include "WindowTone.h"

std::unique_ptr<WindowTone> playTone(int)
{
    return nullptr;
}
