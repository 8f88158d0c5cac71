#include "picture/BitmapPicture.h"

#include "base/Failure.h"
#include "picture/PictureLimits.h"
#include "picture/RasterReader.h"

#include <QtEndian>

namespace kv {

namespace {

constexpr int fileHeaderSize = 14;

[[noreturn]] void invalid()
{
    throw PictureError(QStringLiteral("Bitmap image is not valid"));
}

// Checked before Qt's reader, whose own size cap would only call a huge bitmap invalid.
QImage decodeBitmap(const QByteArray &data)
{
    if (data.size() < fileHeaderSize + 4)
        throw StreamError::readError();
    if (!data.startsWith("BM"))
        invalid();
    const quint32 infoSize = qFromLittleEndian<quint32>(data.constData() + fileHeaderSize);
    if (infoSize < 12 || infoSize > 1024)
        invalid();
    if (data.size() < fileHeaderSize + qsizetype(infoSize))
        throw StreamError::readError();
    const char *info = data.constData() + fileHeaderSize;
    if (infoSize == 12) {
        PictureLimits::check(qFromLittleEndian<quint16>(info + 4), qFromLittleEndian<quint16>(info + 6),
                             PictureLimits::maxWholePixels);
    } else if (infoSize >= 16) {
        const qint64 width = qFromLittleEndian<qint32>(info + 4);
        const qint64 height = qFromLittleEndian<qint32>(info + 8);
        PictureLimits::check(qAbs(width), qAbs(height), PictureLimits::maxWholePixels);
    }
    RasterReader reader(data, "bmp");
    QImage image = reader.read(0);
    if (image.isNull())
        invalid();
    return image;
}

} // namespace

BitmapPicture::BitmapPicture(const QByteArray &data) : ImagePicture(decodeBitmap(data)) {}

} // namespace kv
