/*
 * Checks PNG bytes held in memory at three depths: the header alone, a pass on a pool thread, and
 * a full decode into an image. The header check and the decode share checkedSize, so both apply
 * the same pixel cap, and decode applies it before allocating the image.
 */
#include "picture/PastedPng.h"

#include "base/Failure.h"
#include "picture/ImagePicture.h"
#include "picture/PictureFile.h"
#include "picture/PictureLimits.h"
#include "picture/PngCheck.h"
#include "picture/PngDecoder.h"

#include <QImage>
#include <QThreadPool>

#include <cstring>
#include <exception>
#include <utility>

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
    // The limit check throws an exception of its own; catching it here keeps the refusal down to
    // the one message.
    try {
        PictureLimits::check(size.width(), size.height(), PictureLimits::maxWholePixels);
    } catch (const std::exception &) {
        refuse();
    }
    return size;
}

// Row callback for readRows. Each row must supply bytesPerLine bytes: decode uses 32-bit formats,
// whose lines have no padding, so a width of 3 copies 12 bytes.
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

std::shared_future<void> PastedPng::checkInBackground(const QByteArray &png)
{
    auto promise = std::make_shared<std::promise<void>>();
    std::shared_future<void> verdict = promise->get_future().share();
    // The task owns a share of the promise and of the bytes, so it does not depend on the caller's
    // copies lasting.
    QThreadPool::globalInstance()->start([promise, png] {
        try {
            PngCheck::check(png);
            promise->set_value();
        } catch (...) {
            // Hands the failure to whoever reads the future, instead of letting it escape on the
            // pool's thread.
            promise->set_exception(std::current_exception());
        }
    });
    return verdict;
}

std::shared_ptr<ImagePicture> PastedPng::decode(const QByteArray &png, std::shared_ptr<const std::atomic<bool>> stop)
{
    const PictureFile file = PictureFile::fromBytes(png);
    PngDecoder decoder(file);
    decoder.setStrict(true);
    // The stop flag reaches the decoder inside a deadline, set before the header is read; with a
    // null flag no deadline is set here.
    if (stop)
        decoder.setDeadline(CpuDeadline(-1, std::move(stop)));
    const QSize size = checkedSize(decoder);
    // The reader hands over rows in ARGB32's order; without alpha its filler byte is opaque.
    QImage image(size, decoder.hasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        refuse();
    // A failure part way discards the whole image, so a partly filled one is never returned.
    if (decoder.readRows(&copyRow, &image).kind != DecodeStatus::Kind::Ok)
        refuse();
    return std::make_shared<ImagePicture>(std::move(image), png);
}

} // namespace kv
