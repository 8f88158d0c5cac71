#pragma once

#include <QByteArray>
#include <QSize>
#include <optional>

namespace kv {

// The record walks behind CheckedMetafile, one per kind. Each returns the file rebuilt with its
// header's sizes set and an end record, or nothing when a record is malformed; `records` counts
// what was walked, and a walk stops as soon as it passes maxRecords.
namespace MetafileRecordCheck {

std::optional<QByteArray> enhanced(const QByteArray &data, qint64 maxRecords, qint64 &records);
// data: the Windows metafile from its 18-byte header on. windowExtent: the first window extent
// the records set, if any.
std::optional<QByteArray> windows(const QByteArray &data, qint64 maxRecords, qint64 &records, QSize &windowExtent);

// A device-independent bitmap of `infoBytes` bytes of header and colours and `bitsBytes` of
// pixels, as a record carries it: false when its header is short, its colours overrun the
// header's bytes, its pixels are fewer than its size needs or its size is past the limits.
bool bitmapFits(const char *info, qint64 infoBytes, qint64 bitsBytes, bool paletteIndices);
// As bitmapFits, for a bitmap whose pixels follow its colours within `bytes`.
bool packedBitmapFits(const char *bitmap, qint64 bytes, bool paletteIndices);

} // namespace MetafileRecordCheck

} // namespace kv
