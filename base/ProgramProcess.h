#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace kv::ProgramProcess {

// The program's arguments after its own name, as the tester typed them. On Windows argv is in
// the ANSI code page, which loses Cyrillic on an English system: there they come from the wide
// command line.
QStringList arguments(int argc, char **argv);

// The running program's file as argv[0] names it: on Windows the system's own path of it, for
// the same reason.
QString programFile(const char *argv0);

// Writes `text` to standard output or error. A program started from a Windows console is a
// windowed program there and has no standard streams of its own: it writes to the console it was
// started from, in UTF-16; into a file or a pipe it writes UTF-8. Elsewhere the locale's
// encoding.
void write(std::FILE *stream, const QString &text);

// The end of a program whose windows are closed and whose files are written: the status to
// return from main(). On Windows it ends the process here, without the libraries' teardown:
// there mingw's C++ library, unloading at exit, waits in winpthreads for a lock that a thread
// the exit had already stopped held, and the program never ended (seen under wine after the
// tracker's network threads had run).
int end(int status);

} // namespace kv::ProgramProcess
