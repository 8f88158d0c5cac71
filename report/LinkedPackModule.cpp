/*
 * Hands out one shared module object through a C entry point, or null for another interface
 * version; packing goes straight to ListPack.
 */
#include "report/LinkedPackModule.h"

#include "report/ListPack.h"

#include <QtGlobal>

namespace kv {

QString LinkedPackModule::pack(const HeldFolder &folder, const QByteArray &pageName)
{
    return ListPack::pack(folder, pageName);
}

} // namespace kv

extern "C" Q_DECL_EXPORT kv::PackModule *kvetchpad_pack_module(int version)
{
    static kv::LinkedPackModule module;
    return version == kv::PackModule::interfaceVersion ? &module : nullptr;
}
