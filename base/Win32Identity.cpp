/*
 * Fills a FileIdentity from an open handle: one query supplies volume, index, size, time and link
 * count, and further ones detect a pending deletion and tell links from folders and files. The
 * result is built in a local and copied out at the end, so a failure leaves the caller's value
 * untouched.
 */
#include "base/Win32Identity.h"

#include "base/Win32Errors.h"
#include "base/Win32RelativeOpen.h"

namespace kv::Win32Identity {

namespace {

constexpr qint64 ticksPerSecond = 10'000'000;
// From 1601-01-01, where FILETIME counts, to 1970-01-01.
constexpr qint64 ticksTo1970 = 116'444'736'000'000'000;

void setModified(const FILETIME &written, FileIdentity &into)
{
    const qint64 ticks = qint64((quint64(written.dwHighDateTime) << 32) | written.dwLowDateTime) - ticksTo1970;
    qint64 seconds = ticks / ticksPerSecond;
    qint64 rest = ticks % ticksPerSecond;
    // Division truncates toward zero, so a time before 1970 can leave a negative rest. One tick
    // before 1970 gives 0 and -1, which becomes -1 second and 9,999,999 ticks, stored as
    // 999,999,900 ns.
    if (rest < 0) {
        --seconds;
        rest += ticksPerSecond;
    }
    into.modifiedSeconds = seconds;
    into.modifiedNanoseconds = rest * 100;
}

} // namespace

int of(HANDLE file, FileIdentity &into)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(file, &info)) {
        // A console, a pipe: no file of a folder.
        if (::GetFileType(file) != FILE_TYPE_DISK && ::GetFileType(file) != FILE_TYPE_UNKNOWN) {
            into = {};
            into.kind = FileKind::Other;
            return 0;
        }
        return Win32Errors::last();
    }
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    setModified(info.ftLastWriteTime, identity);
    identity.links = info.nNumberOfLinks;
    // If this query fails, the count above stands.
    FILE_STANDARD_INFO standard {};
    if (::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) && standard.DeletePending)
        identity.links = 0;
    // Tested first, since a junction or a link to a folder carries the directory attribute too.
    if (Win32RelativeOpen::isLink(file))
        identity.kind = FileKind::Link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        identity.kind = FileKind::Folder;
    else if (::GetFileType(file) == FILE_TYPE_DISK)
        identity.kind = FileKind::File;
    else
        identity.kind = FileKind::Other;
    into = identity;
    return 0;
}

} // namespace kv::Win32Identity
