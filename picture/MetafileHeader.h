#pragma once

#include <QByteArray>

namespace kv {

// The headers both metafile pictures read before their records: each check throws what every
// build says of a file, StreamError::readError() when the file is shorter than its header and
// PictureError "Metafile is not valid" when the header is not a metafile's.
struct MetafileHeader {
    static constexpr qsizetype windowsHeaderSize = 18;
    static constexpr qsizetype placeableHeaderSize = 22;

    static quint32 dword(const QByteArray &data, qsizetype at);
    [[noreturn]] static void invalid();

    // Whether the file is at least a Windows metafile's header long.
    static void checkLength(const QByteArray &data);
    // An enhanced metafile's header: its size and the file's size it states.
    static void checkEnhanced(const QByteArray &data);
    // Whether a Windows metafile starts with the placeable header, which gives its bounds.
    static bool isPlaceable(const QByteArray &data);
    // Where a Windows metafile's own header starts, after a placeable header if there is one,
    // once that header is a metafile's.
    static qsizetype windowsStart(const QByteArray &data);
};

} // namespace kv
