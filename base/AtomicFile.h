#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "base/FileDescriptor.h"
#include "base/FileIdentity.h"

namespace kv {

// Replaces a file as a whole or not at all, with QSaveFile's verbs: the new content goes to a
// temporary file beside the target (FolderTemporaries), and commit() flushes it to disk,
// renames it over the target and flushes the folder. Until commit() succeeds the target is
// untouched; an uncommitted temporary is removed on destruction. Every call returns the error
// number of its failure, or 0; the first failure is remembered and returned by every later call.
class AtomicFile {
public:
    enum class Stage { None, Open, Write, Rename };

    // `name`: the bare name of the file to replace in the open folder `folder`. Whatever has
    // that name is replaced, a link included; nothing it points to is touched.
    AtomicFile(int folder, QByteArray name);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary. With `like`, it gets that file's permission bits, and its owner
    // where the process may give it; otherwise the bits a new file gets (0666 less the umask).
    // On a file system that keeps no bits (FAT through FUSE) it has those the mount gives.
    int open(const FileIdentity *like = nullptr);
    int write(QByteArrayView bytes);
    // The temporary as it stands: once everything is written, the file the target will be.
    int status(FileIdentity &info) const;
    int commit();
    // Removes the temporary now; the target stays as it was.
    void discard();

    int error() const { return m_error; }
    // The step the remembered failure happened in.
    Stage failedStage() const { return m_stage; }
    const QByteArray &temporaryName() const { return m_temporary; }

private:
    int fail(Stage stage, int err);

    int m_folder;
    QByteArray m_name;
    QByteArray m_temporary;
    FileDescriptor m_file;
    int m_error = 0;
    Stage m_stage = Stage::None;
    bool m_created = false;
};

} // namespace kv
