/*
 * Works out the mode a new file should get, and clears a folder of temporaries that no running
 * program holds. The lock tells the two kinds apart: a temporary in use is locked by its writer,
 * and the system drops that lock when the process ends, however it ends.
 */
#include "base/FolderTemporaries.h"

#include "base/FileDescriptor.h"
#include "base/PosixIdentity.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::FolderTemporaries {

// The umask without changing it: a process-wide umask(2) round trip could let another thread
// create a file with the wrong bits in between.
quint32 newFileMode()
{
    mode_t mask = 022;
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned read = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &read) == 1;
        std::fclose(status);
        // With a umask of 022 this gives 0644; with 077 it gives 0600.
        if (found)
            return 0666 & ~quint32(read);
    }
    // Reading the umask this way has to set it, so it is done only when /proc gave no answer, and
    // the old value is put back at once.
    mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~quint32(mask);
}

void removeStale(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    // On success the stream owns `listing`, and closedir() closes it; only the failure path closes
    // it directly.
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        if (!isTemporaryName(QByteArrayView(entry->d_name)))
            continue;
        // Only regular files of this user are candidates; a link or another user's file is passed
        // over even when its name fits.
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != ::geteuid())
            continue;
        FileDescriptor candidate;
        if (candidate.openAt(folder, entry->d_name, OpenMode::Read) != 0)
            continue;
        FileIdentity opened;
        // The name may have come to lead to another file between the look and the opening, so both
        // must be the same file.
        if (candidate.status(opened) != 0 || !opened.sameFile(PosixIdentity::from(status)))
            continue;
        // The lock is held until `candidate` goes out of scope, so it still covers the file while
        // its name is removed.
        if (candidate.tryLock() == 0)
            (void)::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

} // namespace kv::FolderTemporaries
