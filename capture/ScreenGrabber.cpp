#include "capture/ScreenGrabber.h"

namespace kv {

bool ScreenGrabber::isAllBlack(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if ((row[x] & 0xffffff) != 0)
                return false;
    }
    return true;
}

void ScreenGrabber::deliver(const QImage &image)
{
    if (image.isNull()) {
        Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: экран не удалось прочитать."));
        return;
    }
    if (isAllBlack(image)) {
        Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: картинка с экрана целиком чёрная, "
                                     "а такой её даёт экран, который читать не разрешено."));
        return;
    }
    Q_EMIT taken(image);
}

} // namespace kv
