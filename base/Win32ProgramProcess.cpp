/*
 * Reads the arguments and the program's path as UTF-16, which keeps characters the narrow argv may
 * lose, with argv as the fallback. Output goes to a console as UTF-16 and to a file or pipe as
 * UTF-8.
 */
#include "base/ProgramProcess.h"

#include <windows.h>

#include <shellapi.h>

#include <io.h>

namespace kv::ProgramProcess {

namespace {

DWORD standardHandleOf(std::FILE *stream)
{
    return stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
}

bool hasStream(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// A windowed program started from a console has neither stream unless they were redirected; it
// takes the console of the program that started it, for the streams that have none.
void attachParentConsoleOnce()
{
    static const bool attached = [] {
        // Noted before attaching, which can itself set the standard handles, so a redirected
        // stream keeps its target.
        const bool out = hasStream(STD_OUTPUT_HANDLE);
        const bool err = hasStream(STD_ERROR_HANDLE);
        if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
            return false;
        if (!out)
            (void)std::freopen("CONOUT$", "w", stdout);
        if (!err)
            (void)std::freopen("CONOUT$", "w", stderr);
        return true;
    }();
    (void)attached;
}

} // namespace

QStringList arguments(int argc, char **argv)
{
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        return arguments;
    }
    QStringList arguments;
    for (int i = 1; i < count; ++i)
        arguments << QString::fromWCharArray(wide[i]);
    LocalFree(wide);
    return arguments;
}

QString programFile(const char *argv0)
{
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    // A return equal to the buffer's size means the path was cut short.
    if (length == 0 || length >= std::size(path))
        return argv0 ? QString::fromLocal8Bit(argv0) : QString();
    return QString::fromWCharArray(path, int(length));
}

void write(std::FILE *stream, const QString &text)
{
    attachParentConsoleOnce();
    // Fetched after the attach, which may have just supplied it.
    const HANDLE handle = GetStdHandle(standardHandleOf(stream));
    DWORD mode = 0;
    // GetConsoleMode succeeds for console handles alone, so it tells a console from a redirected
    // stream.
    if (handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
        // Puts text still buffered in the stream ahead of what bypasses it.
        std::fflush(stream);
        DWORD written = 0;
        (void)WriteConsoleW(handle, reinterpret_cast<const wchar_t *>(text.utf16()), DWORD(text.size()), &written,
                            nullptr);
        return;
    }
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

int end(int status)
{
    // TerminateProcess runs no exit handlers or static destructors and flushes no streams, so
    // buffered output would be lost without this.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(status));
    return status;
}

} // namespace kv::ProgramProcess
