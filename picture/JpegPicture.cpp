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
    default:
        throw PictureError(QStringLiteral("JPEG error #%1").arg(status.code));
    }
}

} // namespace

JpegPicture::JpegPicture(QByteArray data, const LoadBudget &budget) : m_data(std::move(data))
{
    JpegDecoder decoder(reinterpret_cast<const uchar *>(m_data.constData()), std::size_t(m_data.size()));
    decoder.setDeadline(CpuDeadline(budget.rasterMillis));
    check(decoder.readHeader(m_size));
    PictureLimits::check(m_size.width(), m_size.height(), PictureLimits::maxReducedPixels);
    const int scale = scaleFor(m_size, previewPixels());
    check(decoder.decode(scale, m_decoded));
    m_scale = scale;
}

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
    if (m_scale < 8 && (m_decoded.width() < pixels.width() || m_decoded.height() < pixels.height())) {
        const int scale = scaleFor(m_size, pixels);
        QImage larger;
        const JpegDecoder decoder(reinterpret_cast<const uchar *>(m_data.constData()),
                                  std::size_t(m_data.size()));
        // The data decoded once already; should a larger decode still fail (memory), the
        // smaller image goes on showing.
        if (scale > m_scale && decoder.decode(scale, larger).ok()) {
            m_decoded = std::move(larger);
            m_scale = scale;
        }
    }
    m_stretch.draw(painter, target, m_decoded);
}

} // namespace kv
