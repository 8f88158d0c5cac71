#pragma once

#include "picture/MetafileModule.h"

namespace kv {

// The module's side of MetafileModule: MetafilePicture as it is linked into it.
class LinkedMetafileModule final : public MetafileModule {
public:
    std::unique_ptr<Picture> open(const QByteArray &data, const LoadBudget &budget) override;
};

} // namespace kv
