#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

class HeldFolder;

// The pack's module (kvetchpad-pack.so), the one part of the program that links libzip and
// through it libcrypto and libbz2, as the program sees it. It is loaded at the first pack
// (PackModuleLoader), so that a run that never packs a list never maps them; the program links
// none of the module's code.
class PackModule {
public:
    // Raised whenever this interface changes, so that a module of another build is refused
    // rather than called through the wrong table.
    static constexpr int interfaceVersion = 1;

    virtual ~PackModule() = default;

    // ListPack::pack, with its archive, its names and its failures.
    virtual QString pack(const HeldFolder &folder, const QByteArray &pageName) = 0;
};

} // namespace kv

// The module's one exported symbol: its PackModule, which lives as long as the process, or
// null when `version` is not the interface it was built with.
extern "C" kv::PackModule *kvetchpad_pack_module(int version);
