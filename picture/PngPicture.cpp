/*
 * Decodes a PNG row by row into a copy shrunk by whole factors and paints from that copy. Both the
 * constructor and draw() go through decode(), which reads the header, applies the size caps, picks
 * the factors and then streams the rows from PngDecoder into a BoxReducer. Each decoder status
 * passes through check(), which turns failures into exceptions with the message texts chosen here.
 * The first decoding sets m_size; later ones must find the same size in the file. draw() is const,
 * yet may replace the mutable m_decoded by a larger copy.
 */
#include "picture/PngPicture.h"

#include "picture/BoxReducer.h"
#include "base/Failure.h"
#include "picture/PictureLimits.h"
#include "picture/PngDecoder.h"

#include <cstring>
#include <exception>
#include <zlib.h>

namespace kv {

namespace {

const QString readerPrefix = QStringLiteral("Portable Graphics Network format handler error\r\n\r\n");

// The texts libpng passes on when zlib fails inside the image data: zlib's own messages, or
// libpng's words for a return code when zlib gave none.
int zlibCodeFor(const char *text)
{
    // Compared as whole strings, so a text has to match one of these exactly to count as a data
    // error.
    static const char *const dataErrors[] = {
        "incorrect header check", "unknown compression method", "invalid window size",
        "unknown header flags set", "header crc mismatch", "invalid block type",
        "invalid stored block lengths", "too many length or distance symbols",
        "invalid code lengths set", "invalid bit length repeat",
        "invalid code -- missing end-of-block", "invalid literal/lengths set",
        "invalid distances set", "invalid literal/length code", "invalid distance code",
        "invalid distance too far back", "incorrect data check", "incorrect length check",
        "damaged LZ stream",
    };
    for (const char *known : dataErrors) {
        if (std::strcmp(text, known) == 0)
            return Z_DATA_ERROR;
    }
    static const struct {
        const char *text;
        int code;
    } others[] = {
        {"unexpected end of LZ stream", Z_STREAM_END}, {"missing LZ dictionary", Z_NEED_DICT},
        {"zlib IO error", Z_ERRNO},                    {"bad parameters to zlib", Z_STREAM_ERROR},
        {"insufficient memory", Z_MEM_ERROR},          {"truncated", Z_BUF_ERROR},
        {"unsupported zlib version", Z_VERSION_ERROR},
    };
    for (const auto &other : others) {
        if (std::strcmp(text, other.text) == 0)
            return other.code;
    }
    // Z_OK here means that the text is none of zlib's; check() then falls back to the reader's own
    // wording.
    return Z_OK;
}

QString readerText(const QString &message)
{
    // Tested before the header texts, so a message that names IHDR but ends in "CRC error" is
    // reported as corrupted data, not as an invalid header.
    if (message.endsWith("CRC error"))
        return QStringLiteral("Can't read the PNG image, it has corrupted data. ");
    if (message.contains("IHDR") || message.startsWith("Image width") ||
        message.startsWith("Image height") || message.startsWith("Invalid bit depth") ||
        message.startsWith("Invalid color type"))
        return QStringLiteral("Invalid Portable Graphics Network image, it has an invalid header chunk.");
    if (message.endsWith("unknown critical chunk"))
        return QStringLiteral("This Portable Graphics Network image has an unknown critical chunk, it can't be read.");
    return QStringLiteral("Can't read the PNG image, it has corrupted data. ");
}

// Returns only for Ok and throws for every other kind, so code after a call can rely on the step
// having succeeded. Kinds without a case of their own are told apart by the status text below the
// switch.
void check(const DecodeStatus &status)
{
    switch (status.kind) {
    case DecodeStatus::Kind::Ok:
        return;
    case DecodeStatus::Kind::ShortFile:
    case DecodeStatus::Kind::ReadError:
        throw StreamError::readError();
    case DecodeStatus::Kind::OutOfMemory:
        throw PictureError(QStringLiteral("Not enough memory for the PNG image"));
    case DecodeStatus::Kind::OverBudget:
        throw PictureError(QStringLiteral("Picture too large"));
    case DecodeStatus::Kind::BadSignature:
        throw PictureError(readerPrefix +
                           QStringLiteral("Invalid Portable Graphics Network image, it has an invalid file header."));
    default:
        break;
    }
    // The six characters of "IDAT: " are cut off before the lookup: "IDAT: incorrect data check"
    // becomes "incorrect data check", which maps to Z_DATA_ERROR, and the message is zlib's "data
    // error" without the reader prefix.
    if (status.text.startsWith(QLatin1String("IDAT: "))) {
        const int code = zlibCodeFor(status.text.mid(6).toLatin1().constData());
        if (code != Z_OK)
            throw PictureError(QString::fromLatin1(zError(code)));
    }
    throw PictureError(readerPrefix + readerText(status.text));
}

} // namespace

PngPicture::PngPicture(PictureFile file, const LoadBudget &budget, const QSize &pixels)
    : m_file(std::move(file))
    , m_budget(budget)
{
    // Later decodings are for drawing only; nobody gives them up.
    m_budget.stop = nullptr;
    // The deadline comes from the caller's budget, not from m_budget, whose stop was just cleared.
    // The file is read through m_file because the parameter has been moved from, and m_size is
    // still empty, so decode() fills it in.
    m_decoded = decode(m_file, pixels.isEmpty() ? previewPixels() : pixels, m_size, budget.rasterDeadline());
}

QImage PngPicture::decode(const PictureFile &file, const QSize &pixels, QSize &fullSize, CpuDeadline deadline)
{
    PngDecoder decoder(file);
    decoder.setDeadline(deadline);
    check(decoder.readHeader());
    const QSize size = decoder.size();
    // The cap is checked before the reducer is allocated or any row is read. An interlaced PNG
    // spreads its pixels over several passes instead of giving finished rows in order, so it falls
    // under the cap for pictures held whole.
    PictureLimits::check(size.width(), size.height(),
                         decoder.interlaced() ? PictureLimits::maxWholePixels
                                              : PictureLimits::maxReducedPixels);
    // An empty fullSize is filled from the header; a known one has to match, since m_size has
    // already been handed out as the picture's size.
    if (fullSize.isEmpty())
        fullSize = size;
    else if (fullSize != size)
        throw PictureError(QStringLiteral("Picture changed"));
    const QSize factors = BoxReducer::factorsFor(size, pixels);
    BoxReducer reducer(size, factors.width(), factors.height(), decoder.hasAlpha());
    if (!reducer.isValid())
        throw PictureError(QStringLiteral("Not enough memory for the PNG image"));
    // The reducer's image is taken only once check() has passed, so a picture whose rows broke off
    // midway is never returned.
    check(decoder.readRows(&BoxReducer::addRowTo, &reducer));
    return reducer.take();
}

QImage PngPicture::decodeWhole(const PictureFile &file, CpuDeadline deadline)
{
    // The empty size accepts whatever the header says, and asking for maxSide both ways keeps the
    // picture from being reduced.
    QSize size;
    return decode(file, QSize(PictureLimits::maxSide, PictureLimits::maxSide), size, deadline);
}

void PngPicture::draw(QPainter &painter, const QRect &target) const
{
    if (target.isEmpty())
        return;
    const QSize pixels = StretchCache::devicePixels(painter, target.size());
    // A copy at full size is never read again, however large the target. A reduced one is replaced
    // when it is short in either direction: with 500 x 375 held of 4000 x 3000, a drawing at 800 x
    // 600 reads the file again, one at 400 x 300 does not.
    const bool reduced = m_decoded.size() != m_size;
    if (reduced && !m_rereadFailed
        && (m_decoded.width() < pixels.width() || m_decoded.height() < pixels.height())) {
        // The file read without fault at load, but it may have been written to since, or
        // memory may run short: then the smaller copy goes on showing, and no later drawing
        // spends its time on trying again.
        m_rereadFailed = true;
        try {
            // Passing a filled-in size makes decode() refuse a file whose header has changed. When
            // it throws, the assignment does not take place and m_decoded stays as it was.
            QSize size = m_size;
            m_decoded = decode(m_file, pixels, size, m_budget.rasterDeadline());
            m_rereadFailed = false;
        } catch (const std::exception &) {
        }
    }
    m_stretch.draw(painter, target, m_decoded);
}

// Never reads the file, so it costs no decoding time; a copy smaller than the target is simply
// stretched.
void PngPicture::drawHeld(QPainter &painter, const QRect &target) const
{
    m_stretch.draw(painter, target, m_decoded);
}

} // namespace kv
