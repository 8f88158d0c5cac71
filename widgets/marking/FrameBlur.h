#pragma once

#include "widgets/marking/Mark.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>

namespace kv {

// The blur marks of a screenshot put on the pictures of the bug's clip: each region in the
// screenshot's proportions, so that it covers the same part of a picture of another size, and
// blurred as the marking window blurs it, from that picture's own pixels (cells of the region's
// average, nothing of the cells' own part of it).
class FrameBlur {
public:
    FrameBlur(const QList<Mark> &marks, QSize screenshotSize);
    // The regions as BugDraft::clipBlur keeps them, and back; text that is not such regions
    // gives none.
    QByteArray saved() const;
    static FrameBlur restored(QByteArrayView saved);
    // Every region of both.
    FrameBlur united(const FrameBlur &other) const;

    bool isEmpty() const { return m_regions.isEmpty(); }
    // The regions on a picture of `size`, in its pixels: every pixel any part of a region
    // covers.
    QList<QRect> regionsOn(QSize size) const;
    // Blurs the whole of `region`, a region's pixels as a picture of their own.
    static void blurWhole(QImage &region);
    // Blurs every region on `picture`.
    void apply(QImage &picture) const;

private:
    QList<QRectF> m_regions; // in fractions of the screenshot's width and height
};

} // namespace kv
