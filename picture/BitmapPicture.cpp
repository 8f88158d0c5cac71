/*
 * Checks a bitmap's headers by hand and then lets RasterReader decode the file into the image the
 * base class holds. Data that ends too early is reported as a read error, while wrong contents are
 * reported as an invalid bitmap. The size limit is applied before any pixels are decoded.
 */
#include "picture/BitmapPicture.h"

#include "base/Failure.h"
#include "picture/PictureFile.h"
#include "picture/PictureLimits.h"
#include "picture/RasterReader.h"

#include <QtEndian>

namespace kv {

namespace {

constexpr int fileHeaderSize = 14;
constexpr int maxInfoSize = 1024;

[[noreturn]] void invalid()
{
    throw PictureError(QStringLiteral("Bitmap image is not valid"));
}

// The headers, checked before Qt's reader, whose own size cap would only call a huge bitmap
// invalid.
QImage decodeBitmap(const PictureFile &file)
{
    QByteArray data(fileHeaderSize + maxInfoSize, Qt::Uninitialized);
    qint64 got = 0;
    if (file.readAt(0, data.data(), data.size(), got) != 0)
        throw StreamError::readError();
    // A small file may hold fewer than the 1038 bytes asked for; the checks below work on what
    // came.
    data.truncate(qsizetype(got));
    if (data.size() < fileHeaderSize + 4)
        throw StreamError::readError();
    if (!data.startsWith("BM"))
        invalid();
    const quint32 infoSize = qFromLittleEndian<quint32>(data.constData() + fileHeaderSize);
    if (infoSize < 12 || infoSize > maxInfoSize)
        invalid();
    if (data.size() < fileHeaderSize + qsizetype(infoSize))
        throw StreamError::readError();
    const char *info = data.constData() + fileHeaderSize;
    // The 12-byte header stores its sizes as unsigned 16-bit numbers.
    if (infoSize == 12) {
        PictureLimits::check(qFromLittleEndian<quint16>(info + 4), qFromLittleEndian<quint16>(info + 6),
                             PictureLimits::maxWholePixels);
    } else if (infoSize >= 16) {
        const qint64 width = qFromLittleEndian<qint32>(info + 4);
        const qint64 height = qFromLittleEndian<qint32>(info + 8);
        // A negative height marks rows stored top down. The 64-bit values keep qAbs from
        // overflowing on -2147483648.
        PictureLimits::check(qAbs(width), qAbs(height), PictureLimits::maxWholePixels);
    }
    RasterReader reader(file, "bmp");
    QImage image = reader.read(0);
    if (image.isNull())
        invalid();
    return image;
}

} // namespace

BitmapPicture::BitmapPicture(const PictureFile &file) : ImagePicture(decodeBitmap(file)) {}

} // namespace kv
