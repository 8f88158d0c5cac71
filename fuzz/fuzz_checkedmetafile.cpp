#include "base/Failure.h"
#include "picture/CheckedMetafile.h"

#include <QByteArray>

#include <cstdint>

// The record checks that stand before GDI in the Windows build, on their own: what they let
// through is what GDI would be trusted with, so they must read nothing past the input and
// refuse only with a Failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        kv::CheckedMetafile::check(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), 50000);
    } catch (const kv::Failure &) {
    }
    return 0;
}
