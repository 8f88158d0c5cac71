// A replay module of a build with another interface, as an old install may leave one: its entry
// point turns down the version this program asks for.
#include "replay/ReplayModule.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT kv::ReplayModule *kvetchpad_replay_module(int)
{
    return nullptr;
}
