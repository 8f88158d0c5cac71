#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "base/FileDescriptor.h"

#include <sys/stat.h>

namespace kv {

// Replaces a file as a whole or not at all, with QSaveFile's verbs: the new content goes to a
// temporary file beside the target, and commit() flushes it to disk, renames it over the
// target and flushes the folder. Until commit() succeeds the target is untouched; an
// uncommitted temporary is removed on destruction. Every call returns the errno of its
// failure, or 0; the first failure is remembered and returned by every later call.
class AtomicFile {
public:
    enum class Stage { None, Open, Write, Rename };

    // `target`: the native path of the file to replace; it is not followed if it is a link.
    explicit AtomicFile(QByteArray target);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary. With `like`, it gets that file's permission bits, and its owner
    // where the process may give it; otherwise the bits a new file gets (0666 less the umask).
    int open(const struct stat *like = nullptr);
    int write(QByteArrayView bytes);
    int commit();
    // Removes the temporary now; the target stays as it was.
    void discard();

    int error() const { return m_error; }
    // The step the remembered failure happened in.
    Stage failedStage() const { return m_stage; }
    const QByteArray &temporaryName() const { return m_temporary; }

    // The temporary's name for a target's bare name: ".<name>.kvtemp" when no file has that
    // name, otherwise ".<name>." and six random letters or digits. Where a lock keeps a single
    // writer at a time, whatever holds the usual name is left over from a killed writer, and
    // removing it costs no search of the folder.
    static QByteArray usualTemporaryName(QByteArrayView targetName);
    // Whether a folder entry is a temporary this class makes for `targetName` (a bare name):
    // "." + targetName + "." + six letters or digits.
    static bool isTemporaryName(QByteArrayView entry, QByteArrayView targetName);

private:
    int fail(Stage stage, int err);

    QByteArray m_target;
    QByteArray m_temporary;
    FileDescriptor m_file;
    int m_error = 0;
    Stage m_stage = Stage::None;
    bool m_created = false;
};

} // namespace kv
