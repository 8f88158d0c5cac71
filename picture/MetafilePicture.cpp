/*
 * Turns metafile bytes into an SVG renderer at construction and paints from a cached image of it
 * afterwards. The header checks run before the converter sees the data, and a failed conversion
 * becomes an exception, so a constructed picture has a valid renderer and a size that is not
 * empty.
 */
#include "picture/MetafilePicture.h"

#include "base/Failure.h"
#include "picture/MetafileConverter.h"
#include "picture/MetafileHeader.h"
#include "picture/StretchCache.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kv {

namespace {

void check(const DecodeStatus &status)
{
    switch (status.kind) {
    case DecodeStatus::Kind::Ok:
        return;
    case DecodeStatus::Kind::OverBudget:
        throw PictureError(status.text.isEmpty() ? QStringLiteral("Picture too large")
                                                 : QStringLiteral("Picture too large (%1)").arg(status.text));
    default:
        MetafileHeader::invalid();
    }
}

QByteArray enhancedSvg(const QByteArray &data, const MetafileConverter::Budget &budget)
{
    MetafileHeader::checkEnhanced(data);
    QByteArray svg;
    check(MetafileConverter::enhancedToSvg(data, budget, svg));
    return svg;
}

QByteArray windowsSvg(const QByteArray &data, const MetafileConverter::Budget &budget)
{
    // Called only for its exceptions: the start it returns is dropped, and the converter gets the
    // data whole, placeable header included.
    MetafileHeader::windowsStart(data);
    QByteArray svg;
    check(MetafileConverter::windowsToSvg(data, budget, svg));
    return svg;
}

} // namespace

MetafilePicture::MetafilePicture(const QByteArray &data, const LoadBudget &budget)
{
    MetafileHeader::checkLength(data);
    // The deadline is taken once, here, so converting and parsing the SVG draw on the same
    // allowance.
    const MetafileConverter::Budget conversion{budget.metafileRecords, budget.metafileOutputBytes,
                                               budget.metafileDeadline()};
    const QByteArray svg = MetafileConverter::kindOf(data) == MetafileConverter::Kind::Enhanced
        ? enhancedSvg(data, conversion)
        : windowsSvg(data, conversion);
    m_renderer = std::make_unique<QSvgRenderer>(svg);
    if (!m_renderer->isValid())
        MetafileHeader::invalid();
    // The renderer is given no deadline, so the time its parsing took is checked afterwards.
    if (conversion.deadline.hasExpired())
        check(DecodeStatus::failed(DecodeStatus::Kind::OverBudget));
    m_size = m_renderer->defaultSize();
    if (m_size.isEmpty())
        MetafileHeader::invalid();
}

// Defined here because destroying the unique_ptr needs the complete QSvgRenderer, which the header
// only declares.
MetafilePicture::~MetafilePicture() = default;

void MetafilePicture::draw(QPainter &painter, const QRect &target) const
{
    if (target.isEmpty())
        return;
    const QSize pixels = StretchCache::devicePixels(painter, target.size());
    // Size is the whole cache key, as the SVG never changes after construction. If devicePixels
    // gives 200 by 100 for a target of 100 by 50, the image is rendered at 200 by 100 and reused
    // until that result changes.
    if (m_rendered.size() != pixels) {
        QImage rendered(pixels, QImage::Format_ARGB32_Premultiplied);
        if (rendered.isNull())
            return;
        rendered.fill(Qt::transparent);
        QPainter onImage(&rendered);
        onImage.setRenderHint(QPainter::Antialiasing);
        m_renderer->render(&onImage, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // The painter must let go of the image before it is moved into the cache.
        onImage.end();
        m_rendered = std::move(rendered);
    }
    painter.drawImage(target, m_rendered);
}

} // namespace kv
