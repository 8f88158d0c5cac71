/*
 * Makes, recognises and clears the files that content is written to before it gets its real name.
 * Names are built and tested from the same constants, so both sides change together. An flock
 * marks a file as in use: create() takes it and the open descriptor keeps it, while removeStale()
 * deletes a file only after getting that lock itself.
 */
#include "base/FolderTemporaries.h"

#include "base/FileDescriptor.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::FolderTemporaries {

namespace {

constexpr QByteArrayView prefix(".~kvetchpad-");
constexpr QByteArrayView suffix(".tmp");
constexpr qsizetype letters = 12;
constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

QByteArray randomName()
{
    QByteArray name = prefix.toByteArray();
    // sizeof counts the terminating null, so the bound is 36 and the null is never drawn.
    for (qsizetype i = 0; i < letters; ++i)
        name += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return name + suffix.toByteArray();
}

bool isNameLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

// The umask without changing it: a process-wide umask(2) round trip could let another thread
// create a file with the wrong bits in between.
mode_t newFileMode()
{
    mode_t mask = 022;
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned read = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &read) == 1;
        std::fclose(status);
        if (found)
            return 0666 & ~mode_t(read);
    }
    // Reached only when /proc gives no Umask line: umask(2) cannot be read without setting it, so
    // the old value is put straight back. A mask of 027 gives 0640.
    mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

int create(int folder, FileDescriptor &file, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = randomName();
        // O_EXCL makes a taken name fail with EEXIST, which draws another name; other errors end
        // the loop.
        const int err = file.openAt(folder, candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (err == EEXIST)
            continue;
        if (err)
            return err;
        // Another program's clean-up may meet the file between its creation and this lock; it
        // then removes it, and this step fails on its rename and can be repeated.
        (void)file.lock(LOCK_EX | LOCK_NB);
        name = std::move(candidate);
        return 0;
    }
    return EEXIST;
}

bool isTemporaryName(QByteArrayView entry)
{
    // The length must be exactly 12 + 12 + 4 = 28 bytes, which also keeps sliced() below in range.
    if (entry.size() != prefix.size() + letters + suffix.size() || !entry.startsWith(prefix)
        || !entry.endsWith(suffix))
        return false;
    for (const char c : entry.sliced(prefix.size(), letters)) {
        if (!isNameLetter(c))
            return false;
    }
    return true;
}

void removeStale(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR *entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        if (!isTemporaryName(QByteArrayView(entry->d_name)))
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != ::geteuid())
            continue;
        FileDescriptor candidate;
        // The entry may change after the look above: O_NONBLOCK keeps a FIFO from blocking the
        // open, and the comparison of device and inode below skips a different file.
        if (candidate.openAt(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY) != 0)
            continue;
        struct stat opened {};
        if (candidate.status(opened) != 0 || opened.st_ino != status.st_ino || opened.st_dev != status.st_dev)
            continue;
        // A writer still at work holds the lock, even one in this process, so the attempt fails at
        // once and the file stays.
        if (candidate.lock(LOCK_EX | LOCK_NB) == 0)
            (void)::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

} // namespace kv::FolderTemporaries
