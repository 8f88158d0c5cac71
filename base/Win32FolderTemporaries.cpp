#include "base/FolderTemporaries.h"

#include "base/FileDescriptor.h"
#include "base/Files.h"
#include "base/Win32Handle.h"

#include <QString>

#include <vector>
#include <windows.h>
#include <winternl.h>

extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                                               FILE_INFORMATION_CLASS kind, BOOLEAN singleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

namespace kv::FolderTemporaries {

// Windows has no umask and keeps no permission bits: the value only travels to calls that
// ignore it.
quint32 newFileMode()
{
    return 0666;
}

// The folder is listed through an opening of its own: a listing's place belongs to the handle.
// Every file here is this user's as far as the program can tell (Windows has no numeric owner);
// one locked by a running program, of any user, is never removed.
void removeStale(int folder)
{
    FileDescriptor listing;
    if (listing.openAt(folder, ".", OpenMode::Folder) != 0)
        return;
    const HANDLE handle = Win32Handle::of(listing.get());
    std::vector<QByteArray> stale;
    std::vector<char> buffer(64 * 1024);
    for (BOOLEAN restart = TRUE;; restart = FALSE) {
        IO_STATUS_BLOCK io {};
        const NTSTATUS status = ::NtQueryDirectoryFile(handle, nullptr, nullptr, nullptr, &io, buffer.data(),
                                                       ULONG(buffer.size()), FileDirectoryInformation, FALSE,
                                                       nullptr, restart);
        if (status < 0 || io.Information == 0)
            break;
        for (std::size_t at = 0;;) {
            const auto *entry = reinterpret_cast<const FILE_DIRECTORY_INFORMATION *>(buffer.data() + at);
            const QByteArray name = QString::fromWCharArray(entry->FileName, int(entry->FileNameLength / sizeof(WCHAR)))
                                        .toUtf8();
            if (isTemporaryName(name)
                && !(entry->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                stale.push_back(name);
            if (entry->NextEntryOffset == 0)
                break;
            at += entry->NextEntryOffset;
        }
    }
    for (const QByteArray &name : stale) {
        FileDescriptor candidate;
        if (candidate.openAt(folder, name.constData(), OpenMode::Read) != 0)
            continue;
        FileIdentity opened;
        if (candidate.status(opened) != 0 || !opened.isFile())
            continue;
        if (candidate.tryLock() == 0)
            (void)Files::remove(folder, name.constData());
    }
}

} // namespace kv::FolderTemporaries
