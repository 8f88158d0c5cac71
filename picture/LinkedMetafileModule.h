#pragma once

#include "picture/MetafileModule.h"

namespace kv {

// The module's side of MetafileModule: the build's metafile picture as it is linked into it,
// MetafilePicture (libwmf, libemf2svg and Qt Svg) or, on Windows, Win32MetafilePicture (GDI).
class LinkedMetafileModule final : public MetafileModule {
public:
    std::unique_ptr<Picture> open(const QByteArray &data, const LoadBudget &budget) override;
};

} // namespace kv
