/*
 * Checks an icon file's directory, picks one entry from it and has RasterReader decode that image
 * alone. The entry's index doubles as the image number given to the reader. Drawing copies pixels
 * one to one and cuts off what does not fit.
 */
#include "picture/IconPicture.h"

#include "base/Failure.h"
#include "picture/RasterReader.h"

#include <QPainter>
#include <QtEndian>

#include <cstdlib>

namespace kv {

namespace {

constexpr int directoryHeaderSize = 6;
constexpr int entrySize = 16;

[[noreturn]] void invalid()
{
    throw PictureError(QStringLiteral("Icon image is not valid"));
}

quint16 word(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

// The directory entry nearest 32 x 32; a size byte of 0 stands for 256.
int preferredEntry(const QByteArray &data, int count)
{
    int best = 0;
    int bestDistance = 0;
    int bestDepth = -1;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = directoryHeaderSize + qsizetype(i) * entrySize;
        const int width = uchar(data.at(at)) ? uchar(data.at(at)) : 256;
        const int height = uchar(data.at(at + 1)) ? uchar(data.at(at + 1)) : 256;
        const int depth = word(data, at + 6);
        const int distance = std::abs(width - 32) + std::abs(height - 32);
        // The depth of -1 lets the first entry in. Sizes 16 x 16 and 48 x 48 both lie 32 away, so
        // the deeper wins; with equal depth the earlier stays.
        if (bestDepth < 0 || distance < bestDistance || (distance == bestDistance && depth > bestDepth)) {
            best = i;
            bestDistance = distance;
            bestDepth = depth;
        }
    }
    return best;
}

} // namespace

IconPicture::IconPicture(const QByteArray &data)
{
    if (data.size() < directoryHeaderSize)
        throw StreamError::readError();
    if (word(data, 0) != 0 || word(data, 2) != 1)
        invalid();
    const int count = word(data, 4);
    if (count == 0)
        invalid();
    // preferredEntry reads every entry without checking bounds, so the whole directory must be
    // there first.
    if (data.size() < directoryHeaderSize + qsizetype(count) * entrySize)
        throw StreamError::readError();

    RasterReader reader(data, "ico");
    const int preferred = preferredEntry(data, count);
    // The directory may list more images than the reader finds; the image then stays null and is
    // refused below.
    if (preferred < reader.imageCount())
        m_image = reader.read(preferred);
    if (m_image.isNull())
        invalid();
}

void IconPicture::draw(QPainter &painter, const QRect &target) const
{
    // A 48 x 48 icon in a 32 x 32 target shows its top left 32 x 32.
    const QSize shown = m_image.size().boundedTo(target.size());
    if (shown.isEmpty())
        return;
    painter.drawImage(QRect(target.topLeft(), shown), m_image, QRect(QPoint(0, 0), shown));
}

} // namespace kv
