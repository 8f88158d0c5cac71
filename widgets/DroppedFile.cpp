/*
 * Reads files and pictures out of a drag's or the clipboard's data. Null data or data of another
 * kind gives an empty result, so callers may ask without checking first.
 */
#include "widgets/DroppedFile.h"

#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace kv {

QString droppedFile(const QMimeData *mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    const QFileInfo info(urls.front().toLocalFile());
    // A path that does not exist is no folder either, so it passes and is returned.
    if (info.isDir())
        return {};
    return info.absoluteFilePath();
}

} // namespace kv

namespace kv {

bool carriesImage(const QMimeData *mime)
{
    return mime != nullptr && mime->hasImage();
}

namespace {
const QString pngType = QStringLiteral("image/png");
}

bool carriesPng(const QMimeData *mime)
{
    return mime != nullptr && mime->hasFormat(pngType);
}

QByteArray carriedPng(const QMimeData *mime)
{
    return carriesPng(mime) ? mime->data(pngType) : QByteArray();
}

QImage carriedImage(const QMimeData *mime)
{
    if (!carriesImage(mime))
        return {};
    // The cast gives a null image when the data does not convert.
    return qvariant_cast<QImage>(mime->imageData());
}

} // namespace kv
