#include "picture/CheckedMetafile.h"

#include "base/Failure.h"
#include "picture/MetafileHeader.h"
#include "picture/MetafileRecordCheck.h"

#include <QtEndian>

namespace kv {

namespace {

constexpr int signatureOffset = 40;
constexpr qint64 pixelsPerInch = 96;
// A Windows metafile without a placeable header is taken to be in points, as libwmf takes it.
constexpr qint64 pointsPerInch = 72;

[[noreturn]] void tooManyRecords(qint64 limit)
{
    throw PictureError(QStringLiteral("Picture too large (more than %1 records)").arg(limit));
}

qint16 signedWord(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<qint16>(data.constData() + at);
}

bool isEnhanced(const QByteArray &data)
{
    return data.size() >= signatureOffset + 4 && MetafileHeader::dword(data, 0) == 1 && data.mid(signatureOffset, 4) == " EMF";
}

// GDI maps a metafile's frame, in hundredths of a millimetre of its reference device, onto the
// area it draws in. A frame or a device of a few units makes every shape millions of pixels
// across, which GDI then takes minutes to draw; and the picture is its bounds, as the Linux
// build shows it. So the reference device is set to 96 pixels per inch and the frame to the
// bounds on it.
void framedAtBounds(QByteArray &file)
{
    constexpr qint32 devicePixels = 3780;
    constexpr qint32 deviceMillimetres = 1000;
    constexpr qsizetype withMicrometres = 108;
    const auto at = [&](qsizetype offset) { return qint64(qFromLittleEndian<qint32>(file.constData() + offset)); };
    const auto put = [&](qsizetype offset, qint64 value) { qToLittleEndian<qint32>(qint32(value), file.data() + offset); };
    for (int side = 0; side < 4; ++side)
        put(24 + 4 * side, at(8 + 4 * side) * 100 * deviceMillimetres / devicePixels);
    put(72, devicePixels);
    put(76, devicePixels);
    put(80, deviceMillimetres);
    put(84, deviceMillimetres);
    if (at(4) >= withMicrometres) {
        put(100, deviceMillimetres * 1000);
        put(104, deviceMillimetres * 1000);
    }
}

CheckedMetafile enhanced(const QByteArray &data, qint64 maxRecords)
{
    MetafileHeader::checkEnhanced(data);
    CheckedMetafile checked;
    checked.kind = CheckedMetafile::Kind::Enhanced;
    const std::optional<QByteArray> bytes = MetafileRecordCheck::enhanced(data, maxRecords, checked.records);
    if (checked.records > maxRecords)
        tooManyRecords(maxRecords);
    if (!bytes)
        MetafileHeader::invalid();
    checked.bytes = *bytes;
    const auto bound = [&](qsizetype at) { return qint64(qint32(MetafileHeader::dword(data, at))); };
    constexpr qint64 farthestBound = qint64(1) << 20;
    for (qsizetype at = 8; at < 24; at += 4)
        if (qAbs(bound(at)) > farthestBound)
            MetafileHeader::invalid();
    const auto side = [](qint64 from, qint64 to) { return int(qBound(qint64(0), to - from, qint64(INT_MAX))); };
    checked.pixels = QSize(side(bound(8), bound(16)), side(bound(12), bound(20)));
    if (checked.pixels.isEmpty())
        MetafileHeader::invalid();
    framedAtBounds(checked.bytes);
    return checked;
}

CheckedMetafile windows(const QByteArray &data, qint64 maxRecords)
{
    const qsizetype start = MetafileHeader::windowsStart(data);
    QSize placed;
    if (start) {
        const qint64 inch = qFromLittleEndian<quint16>(data.constData() + 14);
        if (inch == 0)
            MetafileHeader::invalid();
        const qint64 width = qAbs(qint64(signedWord(data, 10)) - signedWord(data, 6));
        const qint64 height = qAbs(qint64(signedWord(data, 12)) - signedWord(data, 8));
        placed = QSize(int(width * pixelsPerInch / inch), int(height * pixelsPerInch / inch));
        if (placed.isEmpty())
            MetafileHeader::invalid();
    }
    CheckedMetafile checked;
    checked.kind = CheckedMetafile::Kind::Windows;
    QSize extent;
    const std::optional<QByteArray> bytes =
        MetafileRecordCheck::windows(data.mid(start), maxRecords, checked.records, extent);
    if (!bytes)
        MetafileHeader::invalid();
    if (checked.records > maxRecords)
        tooManyRecords(maxRecords);
    checked.bytes = *bytes;
    checked.pixels = start ? placed
                           : QSize(int(extent.width() * pixelsPerInch / pointsPerInch),
                                   int(extent.height() * pixelsPerInch / pointsPerInch));
    return checked;
}

} // namespace

CheckedMetafile CheckedMetafile::check(const QByteArray &data, qint64 maxRecords)
{
    MetafileHeader::checkLength(data);
    return isEnhanced(data) ? enhanced(data, maxRecords) : windows(data, maxRecords);
}

} // namespace kv
