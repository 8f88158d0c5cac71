/*
 * Shows a JPEG file from a decoded copy that may be smaller than the picture. Loading checks the
 * size in the header and decodes a first copy, and any failure there is thrown. Drawing replaces
 * the copy with a larger one when the target needs more pixels, and a failure there is only
 * remembered. The copy's scale never goes down, so smaller drawings reuse what is held.
 */
#include "picture/JpegPicture.h"

#include "base/Failure.h"
#include "picture/JpegDecoder.h"
#include "picture/PictureLimits.h"

namespace kv {

namespace {

void check(const DecodeStatus &status)
{
    switch (status.kind) {
    case DecodeStatus::Kind::Ok:
        return;
    case DecodeStatus::Kind::TooManyScans:
        throw PictureError(QStringLiteral("JPEG image has too many scans"));
    case DecodeStatus::Kind::OutOfMemory:
        throw PictureError(QStringLiteral("Not enough memory for the JPEG image"));
    case DecodeStatus::Kind::OverBudget:
        throw PictureError(QStringLiteral("Picture too large"));
    case DecodeStatus::Kind::ReadError:
        throw StreamError::readError();
    default:
        throw PictureError(QStringLiteral("JPEG error #%1").arg(status.code));
    }
}

} // namespace

JpegPicture::JpegPicture(PictureFile file, const LoadBudget &budget, const QSize &pixels)
    : m_file(std::move(file))
    , m_budget(budget)
{
    // Later decodings are for drawing only; nobody gives them up.
    m_budget.stop = nullptr;
    // The decoder keeps a reference to the file, so it is given the member and not the moved-from
    // parameter. This first decoding takes its deadline from the caller's budget, which still has
    // the stop flag.
    JpegDecoder decoder(m_file);
    decoder.setDeadline(budget.rasterDeadline());
    check(decoder.readHeader(m_size));
    // Checked between header and decoding, so an oversized picture is refused before memory is
    // taken for its pixels.
    PictureLimits::check(m_size.width(), m_size.height(), PictureLimits::maxReducedPixels);
    const int scale = scaleFor(m_size, pixels.isEmpty() ? previewPixels() : pixels);
    check(decoder.decode(scale, m_decoded));
    m_scale = scale;
}

// For 800 x 600 and a target of 256 x 256, 3 eighths give 300 x 225, which is too low, so the
// answer is 4 (400 x 300). A target larger than the picture gets 8, the full size.
int JpegPicture::scaleFor(const QSize &full, const QSize &pixels)
{
    for (int eighths = 1; eighths < 8; ++eighths) {
        const QSize scaled = JpegDecoder::scaledSize(full, eighths);
        if (scaled.width() >= pixels.width() && scaled.height() >= pixels.height())
            return eighths;
    }
    return 8;
}

void JpegPicture::draw(QPainter &painter, const QRect &target) const
{
    if (target.isEmpty())
        return;
    const QSize pixels = StretchCache::devicePixels(painter, target.size());
    if (m_scale < 8 && !m_rereadFailed
        && (m_decoded.width() < pixels.width() || m_decoded.height() < pixels.height())) {
        const int scale = scaleFor(m_size, pixels);
        // The file decoded once already, but it may have been written to since, or memory may
        // run short: then the smaller image goes on showing, and no later drawing spends its
        // time on trying again.
        if (scale > m_scale) {
            JpegDecoder decoder(m_file);
            decoder.setDeadline(m_budget.rasterDeadline());
            QSize size;
            QImage larger;
            // The statuses are tested here and not passed to check(), which would throw out of a
            // paint. A changed size means another picture, which would not fit the reported
            // size().
            if (decoder.readHeader(size).ok() && size == m_size && decoder.decode(scale, larger).ok()) {
                m_decoded = std::move(larger);
                m_scale = scale;
            } else {
                m_rereadFailed = true;
            }
        }
    }
    m_stretch.draw(painter, target, m_decoded);
}

// Leaves the file alone even when the copy is too small for the target, so it costs no decoding.
void JpegPicture::drawHeld(QPainter &painter, const QRect &target) const
{
    m_stretch.draw(painter, target, m_decoded);
}

} // namespace kv
