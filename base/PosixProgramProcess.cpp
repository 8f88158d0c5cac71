/*
 * Passes arguments and text between the program and its environment in the locale's encoding; the
 * end needs no special step here.
 */
#include "base/ProgramProcess.h"

#include <QFile>

namespace kv::ProgramProcess {

QStringList arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QString programFile(const char *argv0)
{
    // A caller may start a program with no argv[0] at all; the result is then a null string.
    return argv0 ? QFile::decodeName(argv0) : QString();
}

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int end(int status)
{
    return status;
}

} // namespace kv::ProgramProcess
