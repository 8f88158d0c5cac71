#include "widgets/ErrorBoxText.h"

namespace kv {

QString errorBoxText(const QString &message)
{
    // Every character outside ASCII has a Windows-1251 code of 128 or more (or becomes "?"),
    // so the Unicode value decides the same way.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

} // namespace kv
