#include "picture/DeflatePiece.h"

#include <QRandomGenerator>
#include <QtTest>

#include <zlib.h>

#include <cstdint>
#include <vector>

// Pieces of data compressed apart, each on its own, and put one after the other must inflate as
// one stream to the data they came from, whatever blocks libdeflate chose for each: stored ones
// for noise, fixed codes for a few bytes, dynamic ones for the rest, and pieces with no data.

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes sample(const QString &kind, std::size_t size)
{
    Bytes data(size);
    QRandomGenerator random(quint32(size) * 31 + quint32(kind.size()));
    for (std::size_t i = 0; i < size; ++i) {
        if (kind == u"noise")
            data[i] = std::uint8_t(random.bounded(256));
        else if (kind == u"zeros")
            data[i] = 0;
        else if (kind == u"text")
            data[i] = std::uint8_t("HP 100  Ammo 35/120  Score "[i % 27] + (i / 997) % 3);
        else
            data[i] = std::uint8_t(i % 251 < 200 ? (i / 64) % 7 : random.bounded(256));
    }
    return data;
}

// Raw inflate of the joined pieces; empty when zlib refuses them or finds bytes after the end.
Bytes inflated(const Bytes &stream, std::size_t expected)
{
    Bytes out(expected + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return {};
    z.next_in = const_cast<Bytef *>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    out.resize(z.total_out);
    inflateEnd(&z);
    return whole ? out : Bytes();
}

} // namespace

class TestDeflatePiece : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void piecesJoinIntoOneStream_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("level");
        for (const int level : {1, 2, 6, 12}) {
            const QByteArray at = " at level " + QByteArray::number(level);
            QTest::newRow("noise, stored blocks" + at) << "noise" << 300000 << 3 << level;
            QTest::newRow("zeros, one long match" + at) << "zeros" << 200000 << 4 << level;
            QTest::newRow("text, many blocks" + at) << "text" << 1500000 << 2 << level;
            QTest::newRow("mixed" + at) << "mixed" << 700000 << 5 << level;
            QTest::newRow("a few bytes each, fixed codes" + at) << "text" << 40 << 8 << level;
            QTest::newRow("one byte each" + at) << "mixed" << 7 << 7 << level;
        }
        QTest::newRow("empty pieces among others") << "text" << 10 << 25 << 1;
        QTest::newRow("a single piece") << "mixed" << 100000 << 1 << 2;
    }

    void piecesJoinIntoOneStream()
    {
        QFETCH(QString, kind);
        QFETCH(int, size);
        QFETCH(int, pieces);
        QFETCH(int, level);
        const Bytes data = sample(kind, std::size_t(size));
        Bytes stream;
        for (int piece = 0; piece < pieces; ++piece) {
            const std::size_t first = std::size_t(size) * std::size_t(piece) / std::size_t(pieces);
            const std::size_t end = std::size_t(size) * std::size_t(piece + 1) / std::size_t(pieces);
            const Bytes part = kv::DeflatePiece::compress(data.data() + first, end - first, level,
                                                          piece == pieces - 1);
            stream.insert(stream.end(), part.begin(), part.end());
        }
        QVERIFY(inflated(stream, data.size()) == data);
    }
};

QTEST_MAIN(TestDeflatePiece)
#include "tst_deflatepiece.moc"
