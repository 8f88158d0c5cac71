#pragma once

#include "base/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kv {

// The report folder, open for the whole run. Every file step names its files relative to this
// descriptor, so the steps stay in the folder the tester chose even when the working folder
// changes or the path comes to name another folder; a folder that has gone or moved is
// reported with its path instead.
class HeldFolder {
public:
    // Opens the folder at `path`; the errno of the failure, or 0 with `into` set.
    static int open(const QString &path, std::shared_ptr<const HeldFolder> &into);

    int fd() const { return m_folder.get(); }
    // What the held folder is now, wherever its path leads.
    int status(FileIdentity &into) const { return m_folder.status(into); }
    // The absolute path the folder had when it was opened.
    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Throws FolderGoneError when the folder has been removed, or when its path no longer
    // leads to it (renamed, or replaced by another folder of the same name).
    void requirePresent() const;

private:
    HeldFolder() = default;

    FileDescriptor m_folder;
    QString m_path;
    QByteArray m_nativePath;
};

} // namespace kv
