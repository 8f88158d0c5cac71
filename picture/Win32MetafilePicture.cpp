/*
 * Loads a metafile through a series of checks and later paints it from a bitmap that GDI renders
 * at the shown size. The constructor checks the records and any stated size, converts, and then
 * settles m_size; draw() renders again only when the pixel size changes, and otherwise reuses
 * m_rendered.
 */
#include "picture/Win32MetafilePicture.h"

#include "base/Failure.h"
#include "base/Win32MetafilePlayer.h"
#include "picture/CheckedMetafile.h"
#include "picture/PictureLimits.h"
#include "picture/StretchCache.h"

#include <QPainter>

#include <cmath>

namespace kv {

namespace {

void checkTime(const CpuDeadline &deadline)
{
    if (deadline.hasExpired())
        throw PictureError(QStringLiteral("Picture too large"));
}

// Drawn larger than a picture may be held, it is drawn at the largest size that may and
// stretched.
QSize heldPixels(const QSize &pixels)
{
    // Widened before multiplying, as the product of two int sides can overflow int.
    const qint64 area = qint64(pixels.width()) * pixels.height();
    if (area <= PictureLimits::maxWholePixels && pixels.width() <= PictureLimits::maxSide
        && pixels.height() <= PictureLimits::maxSide)
        return pixels;
    // Scaling both sides changes the area by the square, hence the root: four times the allowed
    // area gives 0.5. The smallest of the three factors meets all the limits and keeps the
    // proportions.
    const double scale = std::min({std::sqrt(double(PictureLimits::maxWholePixels) / double(area)),
                                   double(PictureLimits::maxSide) / pixels.width(),
                                   double(PictureLimits::maxSide) / pixels.height()});
    return QSize(qMax(1, int(pixels.width() * scale)), qMax(1, int(pixels.height() * scale)));
}

} // namespace

// GDI cannot be stopped once it plays, so the budget's time is checked before the conversion
// and after it; the records and the size, checked first, bound what a play may cost.
Win32MetafilePicture::Win32MetafilePicture(const QByteArray &data, const LoadBudget &budget)
{
    const CpuDeadline deadline = budget.metafileDeadline();
    const CheckedMetafile metafile = CheckedMetafile::check(data, budget.metafileRecords);
    if (!metafile.pixels.isEmpty())
        PictureLimits::check(metafile.pixels.width(), metafile.pixels.height(), PictureLimits::maxWholePixels);
    checkTime(deadline);
    m_player = std::make_unique<Win32MetafilePlayer>(metafile.kind == CheckedMetafile::Kind::Enhanced
                                                         ? Win32MetafilePlayer::Kind::Enhanced
                                                         : Win32MetafilePlayer::Kind::Windows,
                                                     metafile.bytes, metafile.pixels);
    // A metafile that states no size gets the bounds recorded during conversion, so those can be
    // checked against the cap only now.
    m_size = metafile.pixels.isEmpty() ? m_player->recordedBounds() : metafile.pixels;
    if (m_size.isEmpty())
        throw PictureError(QStringLiteral("Metafile is not valid"));
    PictureLimits::check(m_size.width(), m_size.height(), PictureLimits::maxWholePixels);
    checkTime(deadline);
}

// Defined here, where Win32MetafilePlayer is a complete type, as unique_ptr needs for deleting it.
Win32MetafilePicture::~Win32MetafilePicture() = default;

void Win32MetafilePicture::draw(QPainter &painter, const QRect &target) const
{
    if (target.isEmpty())
        return;
    const QSize pixels = heldPixels(StretchCache::devicePixels(painter, target.size()));
    if (m_rendered.size() != pixels) {
        QImage rendered(pixels, QImage::Format_ARGB32_Premultiplied);
        // On failure nothing is painted and m_rendered keeps its old image and size, so the next
        // drawing at this size tries again. At four bytes per pixel the image's rows have no
        // padding, so play() can fill it as one array.
        if (rendered.isNull() || !m_player->play(pixels, reinterpret_cast<quint32 *>(rendered.bits())))
            return;
        m_rendered = std::move(rendered);
    }
    painter.drawImage(target, m_rendered);
}

} // namespace kv
