#include "picture/BlankPicture.h"

#include <QSysInfo>

#include <algorithm>
#include <cstdint>

namespace kv {

namespace {

// A picture seen as rows of 32-bit pixels, and the bits of a pixel that show: the padding byte
// of the formats without alpha may hold anything.
struct Pixels {
    const QImage *image;
    std::uint32_t shown;

    const std::uint32_t *row(int y) const { return reinterpret_cast<const std::uint32_t *>(image->constScanLine(y)); }
    std::uint32_t at(int x, int y) const { return row(y)[x] & shown; }
};

std::uint32_t shownBits(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
        return 0x00ffffffu;
    case QImage::Format_RGBX8888:
        return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 0x00ffffffu : 0xffffff00u;
    default:
        return 0xffffffffu;
    }
}

bool isWordFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

// The first column in [from, to) whose pixel differs from `background`, or `to`. Blocks of
// pixels are compared at once, which the compiler does in vector registers; a frame that is
// blank is read at about the speed of memory.
int firstOther(const std::uint32_t *row, int from, int to, std::uint32_t background, std::uint32_t shown)
{
    constexpr int block = 64;
    int x = from;
    for (; x + block <= to; x += block) {
        std::uint32_t differs = 0;
        for (int i = 0; i < block; ++i)
            differs |= row[x + i] ^ background;
        if (differs & shown)
            break;
    }
    for (; x < to; ++x)
        if ((row[x] ^ background) & shown)
            return x;
    return to;
}

bool rowIs(const Pixels &pixels, int y, int from, int to, std::uint32_t background)
{
    return firstOther(pixels.row(y), from, to, background, pixels.shown) == to;
}

// Whether the picture is `background` everywhere but in one patch of at most pointerPatch
// square. The first other pixel in reading order is the patch's top row, and lies in its
// column span, so only the rows below it and the columns around it may hold more.
bool blankOn(const Pixels &pixels, std::uint32_t background, bool patchAllowed)
{
    constexpr int patch = BlankPicture::pointerPatch;
    const int width = pixels.image->width();
    const int height = pixels.image->height();
    int top = 0;
    int first = width;
    for (; top < height; ++top) {
        first = firstOther(pixels.row(top), 0, width, background, pixels.shown);
        if (first < width)
            break;
    }
    if (top == height)
        return true;
    if (!patchAllowed)
        return false;
    const int left = std::max(0, first - patch + 1);
    const int right = std::min(width, first + patch);
    const int bottom = std::min(height, top + patch);
    int minX = first;
    int maxX = first;
    for (int y = top; y < bottom; ++y) {
        if (!rowIs(pixels, y, 0, left, background) || !rowIs(pixels, y, right, width, background))
            return false;
        const std::uint32_t *row = pixels.row(y);
        for (int x = left; x < right; ++x)
            if ((row[x] ^ background) & pixels.shown) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        if (maxX - minX >= patch)
            return false;
    }
    for (int y = bottom; y < height; ++y)
        if (!rowIs(pixels, y, 0, width, background))
            return false;
    return true;
}

} // namespace

bool BlankPicture::isBlank(const QImage &picture)
{
    if (picture.isNull())
        return true;
    QImage converted;
    const QImage *image = &picture;
    if (!isWordFormat(picture.format())) {
        converted = picture.convertToFormat(QImage::Format_ARGB32);
        image = &converted;
    }
    const Pixels pixels{image, shownBits(image->format())};
    const int width = image->width();
    const int height = image->height();
    const bool patchAllowed = width >= 2 * pointerPatch && height >= 2 * pointerPatch;
    // The pointer may lie on the first pixel; then it cannot lie on the last one as well, which
    // a patch no larger than half the picture never reaches from the first.
    const std::uint32_t first = pixels.at(0, 0);
    if (blankOn(pixels, first, patchAllowed))
        return true;
    const std::uint32_t last = pixels.at(width - 1, height - 1);
    return patchAllowed && last != first && blankOn(pixels, last, true);
}

} // namespace kv
