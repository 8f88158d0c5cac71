#pragma once

// Small picture files made in memory for the picture tests: valid ones of every kind, and the
// means to damage them in the ways that matter.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace fixtures {

// A picture whose left half is red and right half blue, so a drawing shows whether it was
// stretched over the whole target.
inline QImage redBlue(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

inline QByteArray qtFile(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

enum class JpegColour { Rgb, Gray, Cmyk };

inline QByteArray jpegFile(const QImage &source, int quality = 90, bool progressive = false,
                           JpegColour colour = JpegColour::Rgb)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(image.width());
    info.image_height = JDIMENSION(image.height());
    const int components = colour == JpegColour::Gray ? 1 : colour == JpegColour::Cmyk ? 4 : 3;
    info.input_components = components;
    info.in_color_space = colour == JpegColour::Gray ? JCS_GRAYSCALE
                          : colour == JpegColour::Cmyk ? JCS_CMYK
                                                       : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(image.width()) * components);
    while (info.next_scanline < info.image_height) {
        const uchar *rgb = image.constScanLine(int(info.next_scanline));
        for (int x = 0; x < image.width(); ++x) {
            const int r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
            if (colour == JpegColour::Rgb) {
                row[3 * x] = uchar(r);
                row[3 * x + 1] = uchar(g);
                row[3 * x + 2] = uchar(b);
            } else if (colour == JpegColour::Gray) {
                row[x] = uchar(qGray(r, g, b));
            } else {
                // Adobe's inverted CMYK, as Photoshop writes it.
                const int k = std::max({r, g, b});
                const auto inv = [k](int c) { return k ? uchar(255 - (k - c) * 255 / k) : uchar(255); };
                row[4 * x] = inv(r);
                row[4 * x + 1] = inv(g);
                row[4 * x + 2] = inv(b);
                row[4 * x + 3] = uchar(k);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// Rewrites the height and width of the first start-of-frame marker.
inline QByteArray withJpegFrameSize(QByteArray jpeg, quint16 width, quint16 height)
{
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const uchar marker = uchar(jpeg.at(i + 1));
        if (uchar(jpeg.at(i)) == 0xFF && marker >= 0xC0 && marker <= 0xC2) {
            qToBigEndian<quint16>(height, jpeg.data() + i + 5);
            qToBigEndian<quint16>(width, jpeg.data() + i + 7);
            return jpeg;
        }
    }
    return jpeg;
}

struct PngChunk {
    QByteArray type;
    QByteArray data;
    quint32 crc;
};

inline quint32 pngCrc(const QByteArray &type, const QByteArray &data)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type.constData()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    return quint32(crc);
}

inline QList<PngChunk> pngChunks(const QByteArray &png)
{
    QList<PngChunk> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        PngChunk chunk{png.mid(at + 4, 4), png.mid(at + 8, length),
                       qFromBigEndian<quint32>(png.constData() + at + 8 + length)};
        chunks.append(chunk);
        at += 12 + length;
    }
    return chunks;
}

inline QByteArray pngFromChunks(const QList<PngChunk> &chunks)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (const PngChunk &chunk : chunks) {
        char number[4];
        qToBigEndian<quint32>(quint32(chunk.data.size()), number);
        png.append(number, 4).append(chunk.type).append(chunk.data);
        qToBigEndian<quint32>(chunk.crc, number);
        png.append(number, 4);
    }
    return png;
}

// Applies change to the first chunk of the type; with fixCrc the checksum is made to match
// again, so that only the content is wrong.
template <class Change>
QByteArray withPngChunk(const QByteArray &png, const char *type, bool fixCrc, Change change)
{
    QList<PngChunk> chunks = pngChunks(png);
    for (PngChunk &chunk : chunks) {
        if (chunk.type == type) {
            change(chunk);
            if (fixCrc)
                chunk.crc = pngCrc(chunk.type, chunk.data);
            break;
        }
    }
    return pngFromChunks(chunks);
}

struct PngLayout {
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
};

// Writes pixels (given as colours) with libpng in the layout asked for; palette layouts get
// a palette of the colours used, with their alpha in tRNS.
inline QByteArray pngFile(const QImage &source, PngLayout layout)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<QByteArray *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data),
                                                                qsizetype(length));
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), layout.bitDepth,
                 layout.colorType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    std::vector<QRgb> palette;
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (std::find(palette.begin(), palette.end(), image.pixel(x, y)) == palette.end())
                    palette.push_back(image.pixel(x, y));
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;
        for (QRgb c : palette) {
            colours.push_back(png_color{png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
            alphas.push_back(png_byte(qAlpha(c)));
        }
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    if (layout.interlaced)
        png_set_interlace_handling(png);

    const bool colour = layout.colorType & PNG_COLOR_MASK_COLOR;
    const bool alpha = layout.colorType & PNG_COLOR_MASK_ALPHA;
    const int bytesPerSample = layout.bitDepth / 8;
    std::vector<std::vector<png_byte>> rows(std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        std::vector<png_byte> &row = rows[std::size_t(y)];
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
                row.push_back(png_byte(std::find(palette.begin(), palette.end(), c) - palette.begin()));
                continue;
            }
            std::vector<int> samples;
            if (colour)
                samples = {qRed(c), qGreen(c), qBlue(c)};
            else
                samples = {qGray(c)};
            if (alpha)
                samples.push_back(qAlpha(c));
            for (int s : samples) {
                row.push_back(png_byte(s));
                if (bytesPerSample == 2)
                    row.push_back(png_byte(s));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto &row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// A header announcing width x height followed by a little image data and the end.
inline QByteArray pngWithSize(quint32 width, quint32 height)
{
    const QByteArray small = pngFile(redBlue(4, 4), {});
    return withPngChunk(small, "IHDR", true, [&](PngChunk &chunk) {
        qToBigEndian<quint32>(width, chunk.data.data());
        qToBigEndian<quint32>(height, chunk.data.data() + 4);
    });
}

// Deflate data in one block of the fixed codes, written by hand, so that a picture that takes
// gigabytes to inflate is made in a moment. Only what the costly fixtures need: literals and
// copies of the byte before.
class FixedDeflate {
public:
    FixedDeflate()
    {
        bits(1, 1); // the last block
        bits(1, 2); // fixed codes
    }

    void literal(int value)
    {
        if (value < 144)
            code(0x30 + quint32(value), 8);
        else if (value < 256)
            code(0x190 + quint32(value - 144), 9);
        else if (value < 280)
            code(quint32(value - 256), 7);
        else
            code(0xC0 + quint32(value - 280), 8);
    }

    // length (3 to 258) copies of the byte just written.
    void repeat(int length)
    {
        static const int bases[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int extras[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        int index = 28;
        while (bases[index] > length)
            --index;
        literal(257 + index);
        bits(quint32(length - bases[index]), extras[index]);
        code(0, 5); // distance 1
    }

    QByteArray finish()
    {
        literal(256);
        if (m_count > 0)
            m_out.append(char(m_pending));
        return m_out;
    }

private:
    void bits(quint32 value, int count)
    {
        for (int i = 0; i < count; ++i)
            pushBit((value >> i) & 1);
    }
    void code(quint32 value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            pushBit((value >> i) & 1);
    }
    void pushBit(quint32 bit)
    {
        m_pending |= bit << m_count;
        if (++m_count == 8) {
            m_out.append(char(m_pending));
            m_pending = 0;
            m_count = 0;
        }
    }

    QByteArray m_out;
    quint32 m_pending = 0;
    int m_count = 0;
};

// Bytes at an offset of the file; what lies between is a hole where the file system makes one
// (ext4, tmpfs, and so under wine too; NTFS writes zeros there).
inline bool writeAt(QFile &file, qint64 at, const QByteArray &bytes)
{
    return file.seek(at) && file.write(bytes) == bytes.size();
}

// Writes a PNG within every cap that takes seconds of processor time to decode, though it is
// made in a moment and takes 14 MB of disk: 16384 x 16384 pixels of 16-bit RGBA, every row
// under the Paeth filter and all zero, after nearly 1 GB of private chunks that a reader must
// skip, left as holes in the file.
inline bool writeCostlyPng(const QString &path)
{
    const quint32 side = 16384;
    const qsizetype rowBytes = qsizetype(side) * 8;
    FixedDeflate deflate;
    for (quint32 y = 0; y < side; ++y) {
        deflate.literal(4);
        deflate.literal(0);
        qsizetype left = rowBytes - 1;
        for (; left >= 258 + 3 || left == 258; left -= 258)
            deflate.repeat(258);
        if (left >= 3)
            deflate.repeat(int(left));
        else
            for (; left > 0; --left)
                deflate.literal(0);
    }
    QByteArray row(rowBytes + 1, '\0');
    row[0] = 4;
    const uLong rowAdler = adler32(1, reinterpret_cast<const Bytef *>(row.constData()), uInt(row.size()));
    uLong adler = 1;
    for (quint32 y = 0; y < side; ++y)
        adler = adler32_combine(adler, rowAdler, z_off_t(row.size()));
    QByteArray idat("\x78\x01", 2);
    idat += deflate.finish();
    char sum[4];
    qToBigEndian<quint32>(quint32(adler), sum);
    idat.append(sum, 4);

    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(side, ihdr.data());
    qToBigEndian<quint32>(side, ihdr.data() + 4);
    ihdr[8] = 16;
    ihdr[9] = PNG_COLOR_TYPE_RGB_ALPHA;
    const QByteArray head = pngFromChunks({PngChunk{"IHDR", ihdr, pngCrc("IHDR", ihdr)}});
    const QByteArray tail = pngFromChunks({PngChunk{"IDAT", idat, pngCrc("IDAT", idat)},
                                           PngChunk{"IEND", QByteArray(), pngCrc("IEND", QByteArray())}})
                                .mid(8);
    // libpng's own cap on a chunk's length is 8 MB.
    const quint32 padBytes = 8000000;
    const QByteArray pad = pngFromChunks({PngChunk{"kvPd", QByteArray(), pngCrc("kvPd", QByteArray(padBytes, '\0'))}});
    QByteArray padHeader = pad.mid(8, 8);
    qToBigEndian<quint32>(padBytes, padHeader.data());
    const QByteArray padCrc = pad.right(4);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = writeAt(file, 0, head);
    qint64 at = head.size();
    for (int i = 0; i < 125 && ok; ++i) {
        ok = writeAt(file, at, padHeader) && writeAt(file, at + 8 + padBytes, padCrc);
        at += 12 + padBytes;
    }
    ok = ok && writeAt(file, at, tail);
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

// Writes a progressive JPEG within every cap that takes many seconds of processor time to
// decode: 8192 x 8192 grey pixels, the first scan of the DC coefficients given 990 times.
// Each scan is 128 KB of zero bits, left as holes in the file, so it costs nothing to make.
inline bool writeCostlyJpeg(const QString &path)
{
    const int side = 8192;
    const int scans = 990;
    const qsizetype scanBytes = qsizetype(side / 8) * (side / 8) / 8;
    QByteArray head("\xFF\xD8", 2);
    head += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01');
    QByteArray frame("\xFF\xC2\x00\x0B\x08\x00\x00\x00\x00\x01\x01\x11\x00", 13);
    qToBigEndian<quint16>(side, frame.data() + 5);
    qToBigEndian<quint16>(side, frame.data() + 7);
    head += frame;
    // One code, of one bit: a difference of 0.
    head += QByteArray("\xFF\xC4\x00\x14\x00\x01", 6) + QByteArray(15, '\0') + QByteArray(1, '\0');
    const QByteArray scan("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = writeAt(file, 0, head);
    qint64 at = head.size();
    for (int i = 0; i < scans && ok; ++i) {
        ok = writeAt(file, at, scan);
        at += scan.size() + scanBytes;
    }
    ok = ok && writeAt(file, at, QByteArray("\xFF\xD9", 2));
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

// Writes content and then lets the file run on to totalBytes in a hole, as a picture with a
// large tail of other data after its end looks to a reader, without taking the disk space.
inline bool writeWithTail(const QString &path, const QByteArray &content, qint64 totalBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = writeAt(file, 0, content) && file.resize(totalBytes);
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

class Bytes {
public:
    Bytes &u16(int v)
    {
        char b[2];
        qToLittleEndian<quint16>(quint16(v), b);
        m_data.append(b, 2);
        return *this;
    }
    Bytes &u32(quint32 v)
    {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        m_data.append(b, 4);
        return *this;
    }
    Bytes &raw(const QByteArray &bytes)
    {
        m_data.append(bytes);
        return *this;
    }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

inline quint32 colorRef(QColor c)
{
    return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16;
}

// A placeable Windows metafile, 200 x 100 at 96 units per inch: a red rectangle on the left
// half and a blue one on the right, drawn with a null pen.
inline QByteArray redBlueWmf(bool placeable = true)
{
    Bytes records;
    const auto record = [&records](int function, std::initializer_list<int> params) {
        records.u32(quint32(3 + params.size())).u16(function);
        for (int p : params)
            records.u16(p);
    };
    const auto colour = [](QColor c) {
        const quint32 v = colorRef(c);
        return std::pair<int, int>(int(v & 0xffff), int(v >> 16));
    };
    record(0x020B, {0, 0});     // SetWindowOrg
    record(0x020C, {100, 200}); // SetWindowExt (y, x)
    auto black = colour(Qt::black);
    record(0x02FA, {5, 0, 0, black.first, black.second}); // CreatePenIndirect, null pen
    record(0x012D, {0});                                  // SelectObject
    auto red = colour(Qt::red);
    record(0x02FC, {0, red.first, red.second, 0}); // CreateBrushIndirect, solid
    record(0x012D, {1});
    record(0x041B, {100, 100, 0, 0}); // Rectangle (bottom, right, top, left)
    auto blue = colour(Qt::blue);
    record(0x02FC, {0, blue.first, blue.second, 0});
    record(0x012D, {2});
    record(0x041B, {100, 200, 0, 100});
    record(0x0000, {}); // EOF

    Bytes file;
    if (placeable) {
        Bytes header;
        header.u32(0x9AC6CDD7u).u16(0).u16(0).u16(0).u16(200).u16(100).u16(96).u32(0);
        quint16 checksum = 0;
        for (int i = 0; i < 10; ++i)
            checksum ^= qFromLittleEndian<quint16>(header.data().constData() + 2 * i);
        file.raw(header.data()).u16(checksum);
    }
    const qsizetype words = (18 + records.data().size()) / 2;
    file.u16(1).u16(9).u16(0x0300).u32(quint32(words)).u16(3).u32(7).u16(0);
    file.raw(records.data());
    return file.data();
}

// An enhanced metafile of 200 x 100 device units with the same red and blue halves.
inline QByteArray redBlueEmf()
{
    Bytes records;
    const auto record = [&records](quint32 type, const QByteArray &payload) {
        records.u32(type).u32(quint32(8 + payload.size())).raw(payload);
    };
    const auto brush = [&](quint32 index, QColor c) {
        record(39, Bytes().u32(index).u32(0).u32(colorRef(c)).u32(0).data()); // CREATEBRUSHINDIRECT
        record(37, Bytes().u32(index).data());                                // SELECTOBJECT
    };
    const auto rectangle = [&](int l, int t, int r, int b) {
        record(43, Bytes().u32(quint32(l)).u32(quint32(t)).u32(quint32(r)).u32(quint32(b)).data());
    };
    record(37, Bytes().u32(0x80000008u).data()); // select the stock null pen
    brush(1, Qt::red);
    rectangle(0, 0, 100, 100);
    brush(2, Qt::blue);
    rectangle(100, 0, 200, 100);
    record(14, Bytes().u32(0).u32(16).u32(20).data()); // EOF

    const quint32 headerSize = 88;
    const quint32 total = headerSize + quint32(records.data().size());
    Bytes file;
    file.u32(1).u32(headerSize);
    file.u32(0).u32(0).u32(199).u32(99);     // bounds
    file.u32(0).u32(0).u32(5291).u32(2645);  // frame, 0.01 mm
    file.raw(" EMF").u32(0x10000).u32(total).u32(9).u16(3).u16(0);
    file.u32(0).u32(0).u32(0);                // description, palette
    file.u32(1920).u32(1080).u32(508).u32(285); // device in pixels and millimetres
    file.raw(records.data());
    return file.data();
}

// An enhanced metafile of 1000 x 1000 device units made of `count` line records: a move and a
// line in turn, zig-zagging over the picture, as a drawing program's export of a plot does.
inline QByteArray lineEmf(int count)
{
    Bytes records;
    for (int i = 0; i < count; ++i) {
        const quint32 x = quint32(i % 1000), y = quint32((i * 7) % 1000);
        records.u32(i % 2 ? 54 : 27).u32(16).u32(x).u32(y); // LINETO / MOVETOEX
    }
    records.u32(14).u32(20).u32(0).u32(16).u32(20); // EOF

    const quint32 headerSize = 88;
    const quint32 total = headerSize + quint32(records.data().size());
    Bytes file;
    file.u32(1).u32(headerSize);
    file.u32(0).u32(0).u32(999).u32(999);
    file.u32(0).u32(0).u32(26458).u32(26458);
    file.raw(" EMF").u32(0x10000).u32(total).u32(quint32(count + 2)).u16(1).u16(0);
    file.u32(0).u32(0).u32(0);
    file.u32(1920).u32(1080).u32(508).u32(285);
    file.raw(records.data());
    return file.data();
}

// A Windows metafile of 1000 x 1000 units made of `count` MoveTo and LineTo records in turn.
inline QByteArray lineWmf(int count)
{
    Bytes records;
    records.u32(5).u16(0x020B).u16(0).u16(0);    // SetWindowOrg
    records.u32(5).u16(0x020C).u16(1000).u16(1000); // SetWindowExt
    for (int i = 0; i < count; ++i)
        records.u32(5).u16(i % 2 ? 0x0213 : 0x0214).u16((i * 7) % 1000).u16(i % 1000); // LineTo / MoveTo
    records.u32(3).u16(0x0000); // EOF
    const qsizetype words = (18 + records.data().size()) / 2;
    Bytes file;
    file.u16(1).u16(9).u16(0x0300).u32(quint32(words)).u16(0).u32(5).u16(0);
    file.raw(records.data());
    return file.data();
}

} // namespace fixtures

namespace fixtures {

// An icon file holding the images in this order, each written by Qt's own icon writer.
inline QByteArray iconFile(const QList<QImage> &images)
{
    QList<QByteArray> entries;
    QList<QByteArray> payloads;
    for (const QImage &image : images) {
        const QByteArray single = qtFile(image, "ICO");
        entries.append(single.mid(6, 16));
        const quint32 size = qFromLittleEndian<quint32>(single.constData() + 6 + 8);
        const quint32 offset = qFromLittleEndian<quint32>(single.constData() + 6 + 12);
        payloads.append(single.mid(offset, size));
    }
    Bytes file;
    file.u16(0).u16(1).u16(int(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QByteArray entry = entries[i];
        qToLittleEndian<quint32>(offset, entry.data() + 12);
        file.raw(entry);
        offset += quint32(payloads[i].size());
    }
    for (const QByteArray &payload : payloads)
        file.raw(payload);
    return file.data();
}

} // namespace fixtures
