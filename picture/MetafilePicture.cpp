/*
 * Turns a metafile into SVG once, at load, and draws it from a cached image. The constructor picks
 * the enhanced or the Windows path by content; each path checks the header fields before it calls
 * the converter. The resulting SVG is parsed by QSvgRenderer, whose default size becomes the
 * picture's size. Drawing renders the SVG again only when the size in device pixels changes.
 */
#include "picture/MetafilePicture.h"

#include "base/Failure.h"
#include "picture/MetafileConverter.h"
#include "picture/StretchCache.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

namespace kv {

namespace {

constexpr qsizetype windowsHeaderSize = 18;
constexpr qsizetype placeableHeaderSize = 22;
constexpr quint32 placeableKey = 0x9AC6CDD7u;
constexpr qsizetype enhancedHeaderSize = 88;

[[noreturn]] void invalid()
{
    throw PictureError(QStringLiteral("Metafile is not valid"));
}

// Does no bounds check: callers must have made sure that four bytes follow at.
quint32 dword(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// A status text is added in brackets, as in "Picture too large (more than 50000 records)".
// Failures other than the budget all become the one message of invalid(), without the converter's
// code.
void check(const DecodeStatus &status)
{
    switch (status.kind) {
    case DecodeStatus::Kind::Ok:
        return;
    case DecodeStatus::Kind::OverBudget:
        throw PictureError(status.text.isEmpty() ? QStringLiteral("Picture too large")
                                                 : QStringLiteral("Picture too large (%1)").arg(status.text));
    default:
        invalid();
    }
}

// Data shorter than the header or than the file size it states counts as a read error, while sizes
// that contradict each other mean an invalid file. With 1000 bytes of data, a stated size of 1200
// is a read error; bytes beyond the stated size are accepted.
QByteArray enhancedSvg(const QByteArray &data, const MetafileConverter::Budget &budget)
{
    if (data.size() < enhancedHeaderSize)
        throw StreamError::readError();
    const quint32 headerSize = dword(data, 4);
    const quint32 fileSize = dword(data, 48);
    if (headerSize < enhancedHeaderSize || headerSize > fileSize)
        invalid();
    if (fileSize > quint64(data.size()))
        throw StreamError::readError();
    QByteArray svg;
    check(MetafileConverter::enhancedToSvg(data, budget, svg));
    return svg;
}

QByteArray windowsSvg(const QByteArray &data, const MetafileConverter::Budget &budget)
{
    // A placeable file has 22 bytes in front of the standard header, so it needs at least 22 + 18
    // = 40. Without them, the constructor's check for 18 bytes is enough for the reads below.
    qsizetype header = 0;
    if (dword(data, 0) == placeableKey) {
        header = placeableHeaderSize;
        if (data.size() < placeableHeaderSize + windowsHeaderSize)
            throw StreamError::readError();
    }
    const quint16 type = qFromLittleEndian<quint16>(data.constData() + header);
    const quint16 headerWords = qFromLittleEndian<quint16>(data.constData() + header + 2);
    // The header states its own length in 16-bit words: 9 words are the 18 bytes of
    // windowsHeaderSize.
    if ((type != 1 && type != 2) || headerWords != 9)
        invalid();
    QByteArray svg;
    check(MetafileConverter::windowsToSvg(data, budget, svg));
    return svg;
}

} // namespace

MetafilePicture::MetafilePicture(const QByteArray &data, const LoadBudget &budget)
{
    if (data.size() < windowsHeaderSize)
        throw StreamError::readError();
    const MetafileConverter::Budget conversion{budget.metafileRecords, budget.metafileOutputBytes,
                                               budget.metafileDeadline()};
    const QByteArray svg = MetafileConverter::kindOf(data) == MetafileConverter::Kind::Enhanced
        ? enhancedSvg(data, conversion)
        : windowsSvg(data, conversion);
    m_renderer = std::make_unique<QSvgRenderer>(svg);
    if (!m_renderer->isValid())
        invalid();
    // Parsing the SVG counts against the same deadline as the conversion, but it cannot be
    // interrupted, so the time is checked afterwards.
    if (conversion.deadline.hasExpired())
        check(DecodeStatus::failed(DecodeStatus::Kind::OverBudget));
    m_size = m_renderer->defaultSize();
    if (m_size.isEmpty())
        invalid();
}

// Defined here because the unique_ptr needs the complete QSvgRenderer, which the header only
// declares.
MetafilePicture::~MetafilePicture() = default;

void MetafilePicture::draw(QPainter &painter, const QRect &target) const
{
    if (target.isEmpty())
        return;
    const QSize pixels = StretchCache::devicePixels(painter, target.size());
    if (m_rendered.size() != pixels) {
        QImage rendered(pixels, QImage::Format_ARGB32_Premultiplied);
        if (rendered.isNull())
            return;
        // A new QImage has undefined contents, which would show wherever the drawing leaves gaps.
        rendered.fill(Qt::transparent);
        QPainter onImage(&rendered);
        onImage.setRenderHint(QPainter::Antialiasing);
        m_renderer->render(&onImage, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // The painter has to let go of the image before it is moved into the cache.
        onImage.end();
        m_rendered = std::move(rendered);
    }
    painter.drawImage(target, m_rendered);
}

} // namespace kv
