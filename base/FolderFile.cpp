/*
 * Opens a file of a folder in three stages, each of which can end in a refusal: the form of the
 * name, the open itself, then the kind of what was opened.
 */
#include "base/FolderFile.h"

#include "base/NativeName.h"

#include <algorithm>
#include <cerrno>

namespace kv {

FolderFile FolderFile::open(int folder, const QByteArray &name)
{
    FolderFile result;
    const bool hasSeparator = std::any_of(name.begin(), name.end(), [](char c) { return NativeName::isSeparator(c); });
    // A NUL inside the name would end it early at constData(), and a different file would be
    // opened.
    if (name.isEmpty() || name == "." || name == ".." || hasSeparator || name.contains('\0')) {
        result.m_refusal = Refusal::NotBareName;
        return result;
    }
    // A FIFO opens at once instead of waiting for a writer, and is refused below.
    if (const int err = result.m_file.openAt(folder, name.constData(), OpenMode::Read)) {
        result.m_error = err;
        result.m_refusal = err == ENOENT ? Refusal::Missing : err == ELOOP ? Refusal::Link : Refusal::Failed;
        return result;
    }
    if (const int err = result.m_file.status(result.m_identity)) {
        result.m_file.close();
        result.m_error = err;
        result.m_refusal = Refusal::Failed;
        result.m_identity = {};
        return result;
    }
    // The kind comes from the open descriptor, so it describes the very file that later reads use.
    if (!result.m_identity.isFile()) {
        result.m_file.close();
        result.m_refusal = result.m_identity.isLink() ? Refusal::Link : Refusal::NotFile;
        result.m_identity = {};
        return result;
    }
    return result;
}

} // namespace kv
