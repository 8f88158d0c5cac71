/*
 * Builds small PNG files, sound and damaged, and holds kv::PngCheck against kv::PastedPng on them.
 * The data method makes good files with the fixtures' writers, then damages copies at chunk level
 * or inside the inflated rows. The test method runs the reader first and the check second on the
 * same bytes, and both must match the row's `good` flag. A last test asks for the verdict through
 * the future that checkInBackground returns.
 */
#include "base/Failure.h"
#include "picture/PastedPng.h"
#include "picture/PngCheck.h"
#include "picture/PngEncoder.h"

#include <QRandomGenerator>
#include <QtTest>

#include <tuple>

#include "PictureFixtures.h"

// The reading through that decides whether pasted PNG bytes may be written must agree with the
// program's reader: every layout it reads is let through, every fault it stops at is refused,
// and refused with the message pasted picture data has always had.

using namespace fixtures;

namespace {

// The seed comes from the size, so a given size yields the same pixels on each run and a failure
// can be repeated.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(quint32(width * 31 + height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(int(random.bounded(256)), x * 7 % 256, y * 5 % 256, 60 + (x + y) % 190));
    return image;
}

// A few colours, for palettes.
QImage tiles(int width, int height)
{
    // Two colours come out, an opaque red and a half-transparent blue, so the palette stays tiny
    // and still has to carry alpha.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x / 3 + y / 2) % 3 == 0 ? qRgb(200, 20, 20) : qRgba(10, 90, 200, 128));
    return image;
}

// Takes out every chunk of the type, not just the first, so image data split over several chunks
// would go entirely.
QByteArray withoutChunk(const QByteArray &png, const char *type)
{
    QList<PngChunk> chunks = pngChunks(png);
    chunks.removeIf([&](const PngChunk &chunk) { return chunk.type == type; });
    return pngFromChunks(chunks);
}

QByteArray withChunkBefore(const QByteArray &png, const char *before, const PngChunk &added)
{
    QList<PngChunk> chunks = pngChunks(png);
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        // Stop at the first match: the insertion pushes the matching chunk to i + 1, so going on
        // would meet it again and insert without end. With no match the file keeps its chunks as
        // they were.
        if (chunks[i].type == before) {
            chunks.insert(i, added);
            break;
        }
    }
    return pngFromChunks(chunks);
}

// The checksum fits the type and data, so a refusal of such a chunk comes from what it is, not
// from a bad CRC.
PngChunk chunkOf(const QByteArray &type, const QByteArray &data)
{
    return PngChunk{type, data, pngCrc(type, data)};
}

// The image data split over many IDAT chunks of `size` bytes, as most encoders write it.
QByteArray withDataSplit(const QByteArray &png, qsizetype size)
{
    QList<PngChunk> chunks = pngChunks(png);
    QByteArray stream;
    qsizetype first = -1;
    for (qsizetype i = 0; i < chunks.size();) {
        if (chunks[i].type == "IDAT") {
            // Remembers where the first IDAT stood, so the pieces go back between the same
            // neighbours. The PNG must hold at least one, or this stays -1.
            first = first < 0 ? i : first;
            stream += chunks[i].data;
            chunks.removeAt(i);
        } else {
            // Step on only when nothing was removed, since a removal slides the next chunk into
            // place i.
            ++i;
        }
    }
    QList<PngChunk> pieces;
    for (qsizetype at = 0; at < stream.size(); at += size)
        pieces.append(chunkOf("IDAT", stream.mid(at, size)));
    // An IDAT without data is legal and must not be taken for the end of the stream. A 40-byte
    // stream cut at 17 gives pieces of 17, 17, 6 and 0 bytes.
    pieces.append(chunkOf("IDAT", {}));
    for (qsizetype i = 0; i < pieces.size(); ++i)
        chunks.insert(first + i, pieces[i]);
    return pngFromChunks(chunks);
}

// The rows inflated, changed, and deflated again, every checksum right.
template <class Change>
QByteArray withRows(const QByteArray &png, Change change)
{
    return withPngChunk(png, "IDAT", true, [&](PngChunk &chunk) {
        // qUncompress expects a four-byte big-endian length before the zlib stream. 0x00100000
        // announces 1 MiB, ample for these small pictures, and the explicit 4 keeps the zero bytes
        // in the literal. qCompress writes such a prefix too, hence mid(4) below.
        QByteArray rows = qUncompress(QByteArray("\x00\x10\x00\x00", 4) + chunk.data);
        change(rows);
        chunk.data = qCompress(rows).mid(4);
    });
}

// A null result counts as a failure to read, like a PictureError. Other exceptions pass through
// and fail the test.
bool decodes(const QByteArray &png)
{
    try {
        return kv::PastedPng::decode(png) != nullptr;
    } catch (const kv::PictureError &) {
        return false;
    }
}

} // namespace

class TestPngCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithTheReader_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("good");
        const QImage odd = noise(13, 7);
        // A row here is one filter byte and 13 * 3 colour bytes, 40 in all. The filter case below
        // therefore changes byte 160, the filter of the fifth row, to 5, while PNG defines 0 to 4.
        const QByteArray rgb = pngFile(odd, {});
        // The cuts follow the PNG layout: 20 bytes end after the width in IHDR, and the last 12
        // bytes are the whole empty IEND chunk. In the header data, byte 8 is the bit depth, after
        // four bytes each of width and height.
        const QList<std::tuple<const char *, QByteArray, bool>> cases = {
            {"RGB", rgb, true},
            {"RGB, 16 bits", pngFile(odd, {PNG_COLOR_TYPE_RGB, 16, false}), true},
            {"RGBA", pngFile(odd, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false}), true},
            {"RGBA, 16 bits, interlaced", pngFile(odd, {PNG_COLOR_TYPE_RGB_ALPHA, 16, true}), true},
            {"grey", pngFile(odd, {PNG_COLOR_TYPE_GRAY, 8, false}), true},
            {"grey and alpha, interlaced", pngFile(odd, {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true}), true},
            {"grey, 16 bits, interlaced", pngFile(odd, {PNG_COLOR_TYPE_GRAY, 16, true}), true},
            {"palette", pngFile(tiles(21, 5), {PNG_COLOR_TYPE_PALETTE, 8, false}), true},
            {"palette, interlaced", pngFile(tiles(21, 5), {PNG_COLOR_TYPE_PALETTE, 8, true}), true},
            // Passes without columns have no rows at all.
            {"one pixel, interlaced", pngFile(noise(1, 1), {PNG_COLOR_TYPE_RGB, 8, true}), true},
            {"one column, interlaced", pngFile(noise(1, 11), {PNG_COLOR_TYPE_RGB, 8, true}), true},
            {"one row, interlaced", pngFile(noise(9, 1), {PNG_COLOR_TYPE_RGB, 8, true}), true},
            {"one bit a pixel, Qt's", qtFile(tiles(19, 6).convertToFormat(QImage::Format_Mono), "PNG"), true},
            {"one bit a pixel, ours", kv::PngEncoder::encode(tiles(37, 9).convertToFormat(QImage::Format_Mono)), true},
            {"bands joined, ours", kv::PngEncoder::encode(noise(300, 120), 1, 5), true},
            {"image data in many chunks", withDataSplit(rgb, 17), true},
            {"a chunk of our own before the data",
             withChunkBefore(rgb, "IDAT", chunkOf("prVt", "anything")), true},

            {"no signature", rgb.mid(8), false},
            {"cut in the header", rgb.left(20), false},
            {"cut in the image data", rgb.left(rgb.size() - 30), false},
            {"no end chunk", rgb.left(rgb.size() - 12), false},
            {"bad header checksum", withPngChunk(rgb, "IHDR", false, [](PngChunk &c) { c.crc ^= 1; }), false},
            {"bad data checksum", withPngChunk(rgb, "IDAT", false, [](PngChunk &c) { c.crc ^= 1; }), false},
            {"bad end checksum", withPngChunk(rgb, "IEND", false, [](PngChunk &c) { c.crc ^= 1; }), false},
            {"impossible bit depth", withPngChunk(rgb, "IHDR", true, [](PngChunk &c) { c.data[8] = 3; }), false},
            {"a bomb of 60000 x 60000", pngWithSize(60000, 60000), false},
            {"damaged deflate data", withPngChunk(rgb, "IDAT", true, [](PngChunk &c) {
                 c.data[c.data.size() / 2] = char(c.data[c.data.size() / 2] ^ 0x5a);
             }), false},
            {"bad zlib checksum", withPngChunk(rgb, "IDAT", true, [](PngChunk &c) {
                 // The last bytes of a zlib stream are its Adler-32, so the rows still inflate in
                 // full and only the closing comparison can tell.
                 c.data[c.data.size() - 1] = char(c.data[c.data.size() - 1] ^ 1);
             }), false},
            {"a row short", withRows(rgb, [](QByteArray &rows) { rows.chop(1); }), false},
            {"unknown row filter", withRows(rgb, [](QByteArray &rows) { rows[(1 + 13 * 3) * 4] = char(5); }),
             false},
            {"no image data", withoutChunk(rgb, "IDAT"), false},
            {"palette missing", withoutChunk(pngFile(tiles(21, 5), {PNG_COLOR_TYPE_PALETTE, 8, false}), "PLTE"),
             false},
            {"unknown critical chunk", withChunkBefore(rgb, "IDAT", chunkOf("CRIT", "x")), false},
        };
        for (const auto &[name, png, good] : cases)
            QTest::newRow(name) << png << good;
    }

    void agreesWithTheReader()
    {
        QFETCH(QByteArray, png);
        QFETCH(bool, good);
        // The reader is asked first, so a wrong flag in the table shows up here and is not blamed
        // on the check.
        QCOMPARE(decodes(png), good);
        try {
            kv::PngCheck::check(png);
            QVERIFY2(good, "let through");
        } catch (const kv::PictureError &refusal) {
            QVERIFY2(!good, "refused");
            // The wording is the same for every fault, even where size has nothing to do with it.
            QCOMPARE(refusal.message(), QStringLiteral("Picture too large"));
        }
    }

    // The check runs while the window goes on; its future tells the same verdict.
    void verdictInBackground()
    {
        const QByteArray png = pngFile(noise(40, 30), {});
        // get() rethrows what the check threw, so returning normally is the good verdict.
        kv::PastedPng::checkInBackground(png).get();
        const std::shared_future<void> refused = kv::PastedPng::checkInBackground(png.left(png.size() / 2));
        QVERIFY_THROWS_EXCEPTION(kv::PictureError, refused.get());
    }
};

QTEST_GUILESS_MAIN(TestPngCheck)
#include "tst_pngcheck.moc"
