#pragma once

#include "picture/CpuDeadline.h"

#include <QtGlobal>
#include <atomic>
#include <memory>

namespace kv {

// What one picture load may cost. The screenshot picker takes the full budget; the picture
// dialog's preview pane, which loads on every change of selection, takes a much smaller one so
// that the dialog never stops answering for more than a moment.
struct LoadBudget {
    // A regular file larger than this is refused before it is read.
    qint64 fileBytes;
    // Metafiles: each record becomes at least one drawing element of several hundred bytes once
    // converted and parsed, so the record count bounds the memory and time of a conversion.
    qint64 metafileRecords;
    // Metafiles: the size of the converted drawing.
    qint64 metafileOutputBytes;
    // Metafiles: the conversion stops (or fails right after) when it takes more processor time
    // than this.
    int metafileMillis;
    // JPEG and PNG decoding stops after this much processor time, a later decoding at a larger
    // size too; negative: no limit.
    int rasterMillis;
    // Raised by whoever no longer wants the picture (the dialog's pane once the selection has
    // moved on): the load then stops as one out of time does.
    std::shared_ptr<const std::atomic<bool>> stop = nullptr;

    CpuDeadline metafileDeadline() const { return CpuDeadline(metafileMillis, stop); }
    CpuDeadline rasterDeadline() const { return CpuDeadline(rasterMillis, stop); }

    static LoadBudget picker();
    static LoadBudget preview();
};

} // namespace kv
