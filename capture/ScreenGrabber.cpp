/*
 * Turns a picture that a grabber has read into one signal: taken() for a usable one, failed() with
 * a message for the tester for a null or blank one.
 */
#include "capture/ScreenGrabber.h"

#include "picture/BlankPicture.h"

namespace kv {

bool ScreenGrabber::isBlank(const QImage &image)
{
    return BlankPicture::isBlank(image);
}

void ScreenGrabber::deliver(const QImage &image)
{
    // Comes before the blank check, so that an unreadable screen gets its own message.
    if (image.isNull()) {
        Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: экран не удалось прочитать."));
        return;
    }
    if (isBlank(image)) {
        Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: картинка с экрана одного цвета. Так бывает, "
                                     "когда игра в исключительном полноэкранном режиме или экран читать "
                                     "не разрешено. Переключите игру в оконный режим или окно без рамки "
                                     "и нажмите клавишу снимка снова."));
        return;
    }
    Q_EMIT taken(image);
}

} // namespace kv
