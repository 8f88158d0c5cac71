/*
 * Opens a folder once and keeps its descriptor along with its absolute path; requirePresent()
 * later compares the two to tell whether the path still leads to the open folder.
 */
#include "base/HeldFolder.h"

#include "base/Failure.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace kv {

int HeldFolder::open(const QString &path, std::shared_ptr<const HeldFolder> &into)
{
    auto folder = std::shared_ptr<HeldFolder>(new HeldFolder);
    folder->m_path = QDir::cleanPath(QDir(path).absolutePath());
    folder->m_nativePath = QFile::encodeName(folder->m_path);
    if (const int err = folder->m_folder.open(folder->m_nativePath.constData(), O_RDONLY | O_DIRECTORY))
        return err;
    into = std::move(folder);
    return 0;
}

QString HeldFolder::filePath(const QString &name) const
{
    // The root already ends in a slash: "a" becomes "/a", not "//a".
    return m_path == u'/' ? m_path + name : m_path + u'/' + name;
}

void HeldFolder::requirePresent() const
{
    struct stat held {};
    // A removed folder stays open but has no links left. This is tested first, since its path
    // fails too and would be reported as Moved.
    if (m_folder.status(held) != 0 || held.st_nlink == 0)
        throw FolderGoneError(m_path, FolderGoneError::Reason::Removed);
    struct stat named {};
    if (::stat(m_nativePath.constData(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        throw FolderGoneError(m_path, FolderGoneError::Reason::Moved);
}

} // namespace kv
