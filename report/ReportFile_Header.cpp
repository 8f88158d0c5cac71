#include "report/ReportSteps.h"

#include "base/AtomicFile.h"
#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "report/KeptList.h"
#include "report/KeptListFiles.h"
#include "report/ReportTarget.h"

#include <QtGlobal>

#include <cerrno>

namespace kv {

namespace {

InOutError refusal(int err)
{
    return InOutError(InOutError::codeForErrno(err));
}

} // namespace

// The refusals stay those of writing the file in place: a report that could not be opened for
// writing (read-only, a folder, no right) is left alone, even though only the folder is written.
void writeHeaderTo(const ReportTarget &target, const QByteArray &block, const BeforeCommit &beforeCommit)
{
    FileIdentity old;
    bool replacing = false;
    {
        FileDescriptor probe;
        const int err = target.open(probe, OpenMode::Write, old);
        if (err != 0 && err != ENOENT)
            throw refusal(err);
        replacing = err == 0;
    }
    AtomicFile header(target.folderFd(), target.name());
    if (const int err = header.open(replacing ? &old : nullptr))
        throw refusal(err);
    if (const int err = header.write(block))
        throw refusal(err);
    // Only now that the new header is on its way: a failed write must keep nothing twice.
    QByteArray keptAs;
    KeptListFiles listFiles(target.folderFd(), target.name());
    if (replacing && old.size > 0) {
        if (const int err = KeptList::keep(target, keptAs))
            throw refusal(err);
        if (const int err = listFiles.carryTo(keptAs)) {
            KeptList::undo(target, keptAs);
            throw refusal(err);
        }
    }
    // A failed Create leaves the old list as it was, its hidden files included.
    const auto takeBack = [&] {
        listFiles.undo();
        if (!keptAs.isEmpty())
            KeptList::undo(target, keptAs);
    };
    if (beforeCommit) {
        FileIdentity next;
        try {
            if (const int err = header.status(next))
                throw refusal(err);
            beforeCommit(next);
        } catch (...) {
            takeBack();
            throw;
        }
    }
    if (const int err = header.commit()) {
        takeBack();
        throw refusal(err);
    }
}

} // namespace kv
