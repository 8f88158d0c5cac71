/*
 * Turns a stat result into the portable FileIdentity, so that callers compare files without
 * knowing the system's types. Whether a link shows up as FileKind::Link depends on the caller's
 * stat call: one that follows links reports the target.
 */
#pragma once

#include "base/FileIdentity.h"

#include <sys/stat.h>

namespace kv::PosixIdentity {

// Only for the Posix… implementations of base/.
inline FileIdentity from(const struct stat &status)
{
    FileIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = qint64(status.st_size);
    identity.modifiedSeconds = qint64(status.st_mtim.tv_sec);
    identity.modifiedNanoseconds = qint64(status.st_mtim.tv_nsec);
    identity.kind = S_ISREG(status.st_mode)   ? FileKind::File
                    : S_ISDIR(status.st_mode) ? FileKind::Folder
                    : S_ISLNK(status.st_mode) ? FileKind::Link
                                              : FileKind::Other;
    identity.links = quint64(status.st_nlink);
    // The mask drops the file type bits: a mode of 0100644 becomes 0644.
    identity.permissions = quint32(status.st_mode & 07777);
    identity.owner = quint32(status.st_uid);
    identity.group = quint32(status.st_gid);
    return identity;
}

} // namespace kv::PosixIdentity
