#include "picture/QuickPng.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace kv {

// Qt's PNG writer turns quality 80 into zlib level 1.
QByteArray quickPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(80);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace kv
