#pragma once

#include "picture/LoadBudget.h"

#include <QByteArray>

#include <memory>

namespace kv {

class Picture;

// The metafile module (kvetchpad-metafile.so), the one part of the program that links libwmf,
// libemf2svg and Qt Svg, as the program sees it. It is loaded at the first metafile picture
// (MetafileModuleLoader), so that a run that opens none never loads them; the program links none
// of the module's code.
class MetafileModule {
public:
    // Raised whenever this interface changes, so that a module of another build is refused
    // rather than called through the wrong table.
    static constexpr int interfaceVersion = 1;

    virtual ~MetafileModule() = default;

    // The metafile picture of `data` (MetafilePicture); throws PictureError or StreamError as
    // loading it does. The picture's code stays in the module, which is never unloaded.
    virtual std::unique_ptr<Picture> open(const QByteArray &data, const LoadBudget &budget) = 0;
};

} // namespace kv

// The module's one exported symbol: its MetafileModule, which lives as long as the process, or
// null when `version` is not the interface it was built with.
extern "C" kv::MetafileModule *kvetchpad_metafile_module(int version);
