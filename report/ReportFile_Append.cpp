#include "report/ReportSteps.h"

#include "base/AtomicFile.h"
#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "report/LineBreaks.h"
#include "report/ReportTarget.h"

namespace kv {

void appendTo(const ReportTarget &target, const QString &shownPath, const QByteArray &items,
              const BeforeCommit &beforeCommit)
{
    FileDescriptor in;
    FileIdentity status;
    if (const int err = target.open(in, OpenMode::Read, status))
        throw FileOpenError(shownPath, err);
    {
        // The new content goes beside the report, but only where the report itself could have
        // been rewritten: a report the tester made read-only stays untouched.
        FileDescriptor probe;
        FileIdentity ignored;
        if (const int err = target.open(probe, OpenMode::Write, ignored))
            throw FileCreateError(shownPath, err);
    }
    AtomicFile out(target.folderFd(), target.name());
    if (const int err = out.open(&status))
        throw FileCreateError(shownPath, err);

    // The old report streams through one piece-sized buffer, each piece checked and written
    // while it is still in the processor's cache.
    constexpr qsizetype largestPiece = 256 * 1024;
    const qsizetype pieceSize = qBound<qsizetype>(4096, qsizetype(status.size) + 1, largestPiece);
    QByteArray buffer(pieceSize, Qt::Uninitialized);
    LineBreaks lineBreaks(pieceSize);
    for (;;) {
        qsizetype got = 0;
        if (in.read(buffer.data(), pieceSize, got) != 0)
            throw StreamError::readError();
        if (got == 0)
            break;
        if (out.write(lineBreaks.convert(QByteArrayView(buffer.constData(), got))) != 0)
            throw StreamError::writeError();
    }
    in.close();
    if (out.write(lineBreaks.finish()) != 0 || out.write(items) != 0)
        throw StreamError::writeError();
    FileIdentity next;
    if (beforeCommit && out.status(next) == 0)
        beforeCommit(next);
    if (const int err = out.commit()) {
        if (out.failedStage() == AtomicFile::Stage::Rename)
            throw FileCreateError(shownPath, err);
        throw StreamError::writeError();
    }
}

} // namespace kv
