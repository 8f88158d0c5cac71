// A pack module of a build with another interface, as an old install may leave one: its entry
// point turns down the version this program asks for.
#include "report/PackModule.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT kv::PackModule *kvetchpad_pack_module(int)
{
    return nullptr;
}
