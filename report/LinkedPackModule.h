#pragma once

#include "report/PackModule.h"

namespace kv {

// The module's side of PackModule: ListPack as it is linked into it.
class LinkedPackModule final : public PackModule {
public:
    QString pack(const HeldFolder &folder, const QByteArray &pageName) override;
};

} // namespace kv
