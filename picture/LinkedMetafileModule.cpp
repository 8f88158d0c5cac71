/*
 * Exports the C entry point that hands out this build's metafile module, whose open() makes the
 * picture.
 */
#include "picture/LinkedMetafileModule.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "picture/Win32MetafilePicture.h"
#else
#include "picture/MetafilePicture.h"
#endif

namespace kv {

std::unique_ptr<Picture> LinkedMetafileModule::open(const QByteArray &data, const LoadBudget &budget)
{
#ifdef Q_OS_WIN
    return std::make_unique<Win32MetafilePicture>(data, budget);
#else
    return std::make_unique<MetafilePicture>(data, budget);
#endif
}

} // namespace kv

extern "C" Q_DECL_EXPORT kv::MetafileModule *kvetchpad_metafile_module(int version)
{
    static kv::LinkedMetafileModule module;
    // The static module stays owned here and is shared by all callers; another interface version
    // gets null.
    return version == kv::MetafileModule::interfaceVersion ? &module : nullptr;
}
