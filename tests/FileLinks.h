#pragma once

#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace FileLinks {

// Makes a symbolic link `at` that leads to `target`. Linux always can; Windows only with the
// right to (developer mode, or an administrator), and wine 8 makes none: the caller skips what
// needs a link then, saying why.
inline bool make(const QString &target, const QString &at)
{
#ifdef Q_OS_WIN
    // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    const DWORD unprivileged = 0x2;
    const std::wstring from = QString(at).replace(u'/', u'\\').toStdWString();
    const std::wstring to = QString(target).replace(u'/', u'\\').toStdWString();
    if (!::CreateSymbolicLinkW(from.c_str(), to.c_str(), unprivileged))
        return false;
    // A system that says yes without making one (wine) has made no link.
    const DWORD attributes = ::GetFileAttributesW(from.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFile::link(target, at);
#endif
}

inline constexpr const char *noLinksHere =
    "this Windows makes no symbolic links (wine 8 has none; Windows wants developer mode or an administrator)";

} // namespace FileLinks
