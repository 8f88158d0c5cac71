#pragma once

#include <QByteArray>
#include <QList>

#include <utility>

namespace kv {

// The hidden files a list keeps beside its page (its record, the draft of its unsaved bug and
// the draft's picture) go with the page when a new Create keeps it (KeptList), under the kept
// page's names: ".~kvetchpad-draft.index-12.html" beside "index-12.html". So nothing typed for
// a replaced list is lost, and it stays with the list it belongs to instead of passing for the
// new list's draft.
class KeptListFiles {
public:
    KeptListFiles(int folder, QByteArray reportName);

    // Gives the report's hidden files the names that go with the kept page `keptAs`; a folder at
    // one of their names is left alone. A file of such a name already there belongs to no page
    // (the kept name was free) and is replaced.
    // Returns 0, or the errno of the failure with everything back in its place. The caller
    // holds the folder's lock.
    int carryTo(const QByteArray &keptAs);
    // Puts back what carryTo() moved, over whatever has taken the names since (the new list's
    // record).
    void undo();

private:
    int m_folder;
    QByteArray m_reportName;
    // (the report's name for it, the kept page's name for it)
    QList<std::pair<QByteArray, QByteArray>> m_moved;
};

} // namespace kv
