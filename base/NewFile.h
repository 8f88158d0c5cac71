#pragma once

#include "base/FileDescriptor.h"

#include <QByteArray>

namespace kv {

// A file that takes its name in a folder only once it is complete, and never a name that is
// taken: a kill leaves no partial file under a real name, and nothing that is not the program's
// is ever replaced. Where the file system has the means the file is written without a name
// (an unnamed file) and linked, or renamed from a locked temporary with a rename that cannot replace.
// Where it lacks them (exFAT and FAT through FUSE, SMB mounts) the same steps fall back:
//  - no unnamed file: a locked temporary (FolderTemporaries);
//  - no rename that refuses to replace: a link to the name, then the temporary removed;
//  - no links either: the name is claimed by an exclusive create, and the temporary is renamed
//    over that claim, which is the program's own empty file. Between the claim and the rename
//    the name holds an empty file, and a kill there leaves it behind: an empty file, never a
//    partial one, and never in place of anything that was there. The rename is made only while
//    the name still leads to the claim; a program that replaced the claim with a file of its
//    own in the microseconds between that look and the rename would lose it, as it would to
//    any program that writes the same name;
//  - no link for an existing file's further name: a copy, under a temporary first;
//  - no permission bits: the file keeps those the mount gives.
class NewFile {
public:
    explicit NewFile(int folder);
    // Removes a temporary that has not taken its name; an adopted file is never removed.
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // A new, empty file open for reading and writing, with the bits a new file gets (0666 less
    // the umask). Returns the errno of a failure, or 0.
    int create();

    // Takes the open regular file `file`, which keeps the name it has: giveName() gives its
    // content a further name, by a link where the file system has them, else by a copy.
    void adopt(FileDescriptor file);

    const FileDescriptor &file() const { return m_file; }

    // Gives the file the name `name` in the folder unless something has that name: 0, EEXIST
    // (nothing changed; another name may be tried), or the errno of the failure. The file is
    // flushed by the caller before; a copy made here is flushed here.
    int giveName(const QByteArray &name);

    // Closes the file, and removes it where it is a temporary of this object's.
    void discard();

    // Whether `err` from a link means that the file system cannot link this file at all.
    static bool cannotLink(int err);

private:
    enum class State { None, Unnamed, Temporary, Adopted, Named };

    int linkOpenFile(const QByteArray &name);
    int copyToTemporary();
    int renameTemporary(const QByteArray &name);
    int replaceClaim(const QByteArray &name);

    int m_folder;
    FileDescriptor m_file;
    QByteArray m_temporary;
    State m_state = State::None;
};

} // namespace kv
