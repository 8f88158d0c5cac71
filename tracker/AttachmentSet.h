#pragma once

#include "base/FileDescriptor.h"
#include "tracker/TrackedBug.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace kv {

// A bug's files opened for one attempt at sending. Each is a file of the report folder itself,
// opened without following a link and without waiting on a FIFO, and goes only while it is
// still the file the bug was saved with (its size and checksum); anything else is left out with
// the reason, and the bug goes without it. A client leaves out a file its server refuses for
// itself (too large), so that the issue is made with the rest.
class AttachmentSet {
public:
    struct File {
        QString name;        // as the tracker shows it
        QString contentType; // by the name's extension
        qint64 size = 0;
        QFile *device = nullptr; // open for reading; seek to 0 before each upload
    };

    // Quick enough to read a picture as it is saved without the tester noticing (more than twice
    // SHA-256's speed here), and no weaker a proof that the bytes are still the same.
    static constexpr QCryptographicHash::Algorithm checksumAlgorithm = QCryptographicHash::Blake2b_256;

    // The file `name` of the folder `folder` as it is now, for the bug's record. Throws Failure
    // when it is no plain file of that folder.
    static TrackedFile describe(int folder, const QString &name);

    AttachmentSet(int folder, const QList<TrackedFile> &files);
    ~AttachmentSet();
    AttachmentSet(const AttachmentSet &) = delete;
    AttachmentSet &operator=(const AttachmentSet &) = delete;

    // The files that may go, in the bug's order. leaveOut() changes it: loop over a copy.
    const QList<File> &files() const { return m_files; }
    // The server refused `file` alone: the issue is made without it.
    void leaveOut(const File &file, const QString &serverReason);
    // Why a file of the bug did not go: "снимок 4-1.png заменён после сохранения; …".
    const QStringList &notes() const { return m_notes; }

    // "снимок" or "клип", as a note names a file.
    static QString kindOf(const QString &name);

private:
    struct Opened {
        FileDescriptor descriptor;
        std::unique_ptr<QFile> device;
    };
    QList<File> m_files;
    std::vector<Opened> m_opened;
    QStringList m_notes;
};

} // namespace kv
