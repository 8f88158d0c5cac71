#pragma once

#include <QtGlobal>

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
    // JPEG and PNG decoding stops after this much processor time; negative: no limit.
    int rasterMillis;

    static LoadBudget picker();
    static LoadBudget preview();
};

} // namespace kv
