#pragma once

#include "base/Failure.h"

#include <QString>

namespace kvtest {

// The system's description of `err` as the program's messages carry it. On Linux it is the C
// library's text, written out in the test; on Windows it is the system's own, which differs
// between Windows versions, their languages and wine.
inline QString systemText(int err, const char *linuxText)
{
#ifdef Q_OS_WIN
    Q_UNUSED(linuxText);
    return kv::systemErrorText(err);
#else
    Q_UNUSED(err);
    return QString::fromUtf8(linuxText);
#endif
}

} // namespace kvtest
