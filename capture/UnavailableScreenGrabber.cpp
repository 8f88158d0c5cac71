/*
 * Emits failed() from within capture() itself, so it keeps no state and never reaches deliver().
 */
#include "capture/UnavailableScreenGrabber.h"

namespace kv {

void UnavailableScreenGrabber::capture()
{
    Q_EMIT failed(QStringLiteral("Снимок экрана не сделан: в версии для Windows программа пока не снимает экран. "
                                 "Выберите скриншот кнопкой \"Выбрать скриншот\" или вставьте его клавишами Ctrl+V."));
}

} // namespace kv
