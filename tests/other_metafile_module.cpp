// A metafile module of a build with another interface, as an old install may leave one: its
// entry point turns down the version this program asks for.
#include "picture/MetafileModule.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT kv::MetafileModule *kvetchpad_metafile_module(int)
{
    return nullptr;
}
