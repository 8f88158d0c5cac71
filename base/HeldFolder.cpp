/*
 * Holds a folder open together with the path it had, so that the two can be compared later.
 */
#include "base/HeldFolder.h"

#include "base/Failure.h"
#include "base/Files.h"
#include "base/NativeName.h"

#include <QDir>

namespace kv {

int HeldFolder::open(const QString &path, std::shared_ptr<const HeldFolder> &into)
{
    auto folder = std::shared_ptr<HeldFolder>(new HeldFolder);
    folder->m_path = QDir::cleanPath(QDir(path).absolutePath());
    folder->m_nativePath = NativeName::encode(folder->m_path);
    if (const int err = folder->m_folder.open(folder->m_nativePath.constData(), OpenMode::Folder))
        return err;
    into = std::move(folder);
    return 0;
}

QString HeldFolder::filePath(const QString &name) const
{
    // The root already ends in a separator: "a" gives "/a" there, not "//a".
    return m_path == u'/' ? m_path + name : m_path + u'/' + name;
}

void HeldFolder::requirePresent() const
{
    FileIdentity held;
    // A removed folder still answers through its descriptor, with no links left.
    if (m_folder.status(held) != 0 || held.links == 0)
        throw FolderGoneError(m_path, FolderGoneError::Reason::Removed);
    FileIdentity named;
    // The path is resolved afresh and must reach the same device and inode.
    if (Files::identityOf(m_nativePath.constData(), named) != 0 || !named.sameFile(held))
        throw FolderGoneError(m_path, FolderGoneError::Reason::Moved);
}

} // namespace kv
