// A tracker module of a build with another interface, as an old install may leave one: its
// entry point turns down the version this program asks for.
#include "tracker/TrackerModule.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT kv::TrackerModule *kvetchpad_tracker_module(int)
{
    return nullptr;
}
