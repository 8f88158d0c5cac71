#include "picture/PastedPng.h"

#include "base/Failure.h"
#include "picture/ImagePicture.h"
#include "picture/PictureFile.h"
#include "picture/PictureLimits.h"
#include "picture/PngDecoder.h"

#include <QImage>

#include <cstring>
#include <exception>

namespace kv {

namespace {

[[noreturn]] void refuse()
{
    throw PictureError(QStringLiteral("Picture too large"));
}

// The picture is held whole, as one pasted as pixels is.
QSize checkedSize(PngDecoder &decoder)
{
    if (decoder.readHeader().kind != DecodeStatus::Kind::Ok)
        refuse();
    const QSize size = decoder.size();
    try {
        PictureLimits::check(size.width(), size.height(), PictureLimits::maxWholePixels);
    } catch (const std::exception &) {
        refuse();
    }
    return size;
}

void copyRow(void *context, const unsigned char *row, int y)
{
    auto *image = static_cast<QImage *>(context);
    std::memcpy(image->scanLine(y), row, std::size_t(image->bytesPerLine()));
}

} // namespace

void PastedPng::checkHeader(const QByteArray &png)
{
    const PictureFile file = PictureFile::fromBytes(png);
    PngDecoder decoder(file);
    decoder.setStrict(true);
    checkedSize(decoder);
}

std::shared_ptr<ImagePicture> PastedPng::decode(const QByteArray &png)
{
    const PictureFile file = PictureFile::fromBytes(png);
    PngDecoder decoder(file);
    decoder.setStrict(true);
    const QSize size = checkedSize(decoder);
    // The reader hands over rows in ARGB32's order; without alpha its filler byte is opaque.
    QImage image(size, decoder.hasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        refuse();
    if (decoder.readRows(&copyRow, &image).kind != DecodeStatus::Kind::Ok)
        refuse();
    return std::make_shared<ImagePicture>(std::move(image), png);
}

} // namespace kv
