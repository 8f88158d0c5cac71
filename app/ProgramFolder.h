#pragma once

#include <QString>

namespace kv {

// The folder of the running program's executable, from main()'s argv[0]: a path as it was
// started with, or a bare name looked up on PATH as the shell did, links resolved as
// QCoreApplication::applicationDirPath() resolves them. For what runs before there is a
// QCoreApplication (which sets the C library's locale, and with it the system's error texts).
// Empty when argv[0] is missing or names nothing.
QString programFolder(const char *argv0);

} // namespace kv
