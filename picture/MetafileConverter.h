#pragma once

#include "picture/DecodeStatus.h"

#include <QByteArray>
#include "picture/CpuDeadline.h"


namespace kv {

// Turns Windows metafiles into SVG documents that Qt Svg draws.
namespace MetafileConverter {

enum class Kind { Enhanced, Windows };

// What a conversion may cost. A converted record costs about a thousand times its own bytes
// once drawn, so the record count is checked before converting; the output size and the time
// after. libwmf also stops playing when the time is up, and keeps no more of its drawing than
// the output size while it writes.
struct Budget {
    qint64 records;
    qint64 outputBytes;
    CpuDeadline deadline;
};

// Enhanced when the first record is a header with the " EMF" signature; Windows otherwise.
Kind kindOf(const QByteArray &data);

// The SVG document in svg. A file the converter refuses gives LibraryError with the
// converter's return value; one over the budget gives OverBudget.
DecodeStatus enhancedToSvg(const QByteArray &data, const Budget &budget, QByteArray &svg);
DecodeStatus windowsToSvg(const QByteArray &data, const Budget &budget, QByteArray &svg);

} // namespace MetafileConverter

} // namespace kv
