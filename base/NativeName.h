#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kv::NativeName {

// The bytes the file layer takes for a name or path. Linux names are bytes in the locale's
// encoding (QFile's); the Win32 layer takes UTF-8 and gives the system UTF-16, since Qt's 8-bit
// encoding on Windows is the ANSI code page, which has no Cyrillic on an English Windows.
inline QByteArray encode(const QString &name)
{
#ifdef Q_OS_WIN
    return name.toUtf8();
#else
    return QFile::encodeName(name);
#endif
}

inline QString decode(const QByteArray &native)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(native);
#else
    return QFile::decodeName(native);
#endif
}

// Whether `c` separates a path's folders: `/`, and on Windows `\` as well.
constexpr bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

constexpr bool isSeparator(char c)
{
    return isSeparator(QChar(QLatin1Char(c)));
}

} // namespace kv::NativeName
