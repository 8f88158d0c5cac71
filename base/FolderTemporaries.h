#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace kv {

class FileDescriptor;

// The files the program writes before they take their real name. Their names are of a form no
// tester's file has (".~kvetchpad-" twelve letters or digits ".tmp"), and each is locked by
// the program writing it for as long as it is being written, so one that is not locked was left
// by a program that died, and only such a one is ever removed.
namespace FolderTemporaries {

// Creates a new, locked temporary with mode 0600 in the open folder `folder`. Returns 0 with
// `file` and `name` set, or the errno of the failure.
int create(int folder, FileDescriptor &file, QByteArray &name);

// The permission bits a new file gets: 0666 less the umask.
quint32 newFileMode();

bool isTemporaryName(QByteArrayView entry);

// Removes the temporaries of this form in `folder` that are regular files owned by this user
// and locked by no one. Failures are passed over: a left-over file is no reason to refuse a step.
void removeStale(int folder);

} // namespace FolderTemporaries
} // namespace kv
