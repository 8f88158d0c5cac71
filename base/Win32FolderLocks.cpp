/*
 * Makes the existence of a named event the lock: tryLock creates it and files its handle under the
 * descriptor, and release closes that handle, which frees the name.
 */
#include "base/Win32FolderLocks.h"

#include "base/Win32Errors.h"

#include <QMutex>

#include <cerrno>
#include <map>
#include <string>
#include <windows.h>

namespace kv::Win32FolderLocks {

namespace {

QMutex mutex;
std::map<int, HANDLE> held;

std::wstring nameFor(const FileIdentity &folder)
{
    wchar_t name[96];
    ::swprintf(name, sizeof name / sizeof *name, L"Local\\kvetchpad-folder-lock-%08llx-%016llx",
               static_cast<unsigned long long>(folder.device), static_cast<unsigned long long>(folder.inode));
    return name;
}

} // namespace

int tryLock(int fd, const FileIdentity &folder)
{
    QMutexLocker lock(&mutex);
    // A repeated call succeeds without a second handle, so one release ends both.
    if (held.count(fd))
        return 0;
    // The object is created, never waited for: a mutex would let one thread hold it twice.
    const HANDLE object = ::CreateEventW(nullptr, TRUE, FALSE, nameFor(folder).c_str());
    if (!object)
        return Win32Errors::last();
    // Creating an existing name still yields a handle; kept open, it would hold the lock on after
    // its owner's release.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(object);
        return EWOULDBLOCK;
    }
    held.emplace(fd, object);
    return 0;
}

void release(int fd)
{
    QMutexLocker lock(&mutex);
    const auto found = held.find(fd);
    if (found == held.end())
        return;
    ::CloseHandle(found->second);
    held.erase(found);
}

} // namespace kv::Win32FolderLocks
