#include "picture/LinkedMetafileModule.h"

#include "picture/MetafilePicture.h"

#include <QtGlobal>

namespace kv {

std::unique_ptr<Picture> LinkedMetafileModule::open(const QByteArray &data, const LoadBudget &budget)
{
    return std::make_unique<MetafilePicture>(data, budget);
}

} // namespace kv

extern "C" Q_DECL_EXPORT kv::MetafileModule *kvetchpad_metafile_module(int version)
{
    static kv::LinkedMetafileModule module;
    return version == kv::MetafileModule::interfaceVersion ? &module : nullptr;
}
