#include "report/ReportFile.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"

#include <QByteArrayView>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kv {

namespace {

// Turns the old report, read piece by piece, into its lines each followed by CR LF: CR LF is
// one break, any other CR or LF a break by itself, a break at the very end starts no further
// line, and an empty text has no lines. A CR is passed on at once and its LF supplied when
// the next byte shows whether one follows, so no piece waits for the next.
class LineBreaks {
public:
    explicit LineBreaks(qsizetype pieceSize) : m_pieceSize(pieceSize) {}

    // The piece as it goes into the new report. Usually the bytes need no change: then the
    // piece itself comes back, checked in fixed-size runs that the compiler turns into vector
    // code, as the whole report passes through here on every append.
    QByteArrayView convert(const char *data, qsizetype size)
    {
        if (size == 0)
            return {};
        const QByteArrayView piece(data, size);
        const bool unchanged = onlyCrLf(reinterpret_cast<const unsigned char *>(data), size_t(size));
        m_seen = true;
        m_last = piece.back();
        if (unchanged) {
            m_pendingCr = m_last == '\r';
            return piece;
        }
        if (m_converted.capacity() < 2 * m_pieceSize + 1)
            m_converted.reserve(2 * m_pieceSize + 1);
        m_converted.clear();
        for (const char c : piece) {
            if (m_pendingCr) {
                m_pendingCr = false;
                m_converted += '\n';
                if (c == '\n')
                    continue;
            }
            if (c == '\r') {
                m_converted += '\r';
                m_pendingCr = true;
            } else if (c == '\n') {
                m_converted += "\r\n";
            } else {
                m_converted += c;
            }
        }
        return m_converted;
    }

    // What the end of the old report still needs: the LF of a last CR, or a whole line break.
    QByteArrayView finish() const
    {
        if (m_pendingCr)
            return "\n";
        if (m_seen && m_last != '\n')
            return "\r\n";
        return {};
    }

private:
    // A byte must be CR exactly when the next one is LF, across pieces too.
    bool onlyCrLf(const unsigned char *p, size_t n) const
    {
        if (m_pendingCr != (p[0] == '\n'))
            return false;
        constexpr size_t run = 1024;
        size_t i = 0;
        for (; i + run < n; i += run) {
            unsigned char mismatch = 0;
            for (size_t k = 0; k < run; ++k)
                mismatch |= (unsigned char)((p[i + k] == '\r') ^ (p[i + k + 1] == '\n'));
            if (mismatch)
                return false;
        }
        for (; i + 1 < n; ++i) {
            if ((p[i] == '\r') != (p[i + 1] == '\n'))
                return false;
        }
        return true;
    }

    qsizetype m_pieceSize;
    QByteArray m_converted;
    bool m_pendingCr = false;
    bool m_seen = false;
    char m_last = 0;
};

// The file the write-back replaces: a symbolic link keeps pointing where it did and its
// target receives the new content.
QByteArray replacedFile(const QByteArray &path)
{
    struct stat link {};
    if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved))
        return QByteArray(resolved);
    return path;
}

QByteArray temporaryTemplate(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + ".XXXXXX";
}

// A temporary file that disappears unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(QByteArray nameTemplate)
        : m_name(std::move(nameTemplate)), m_file(::mkostemp(m_name.data(), O_CLOEXEC)),
          m_created(m_file.isOpen())
    {
    }
    ~TemporaryFile()
    {
        m_file.close();
        if (m_created && !m_renamed)
            ::unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    FileDescriptor &file() { return m_file; }
    const QByteArray &name() const { return m_name; }
    void markRenamed() { m_renamed = true; }

private:
    QByteArray m_name; // before m_file: mkostemp fills in its X's
    FileDescriptor m_file;
    bool m_created;
    bool m_renamed = false;
};

} // namespace

void ReportFile::append(const QByteArray &items) const
{
    const QByteArray path = QFile::encodeName(m_path);

    FileDescriptor in;
    if (const int err = in.open(path.constData(), O_RDONLY))
        throw FileOpenError(m_path, err);
    struct stat status {};
    if (const int err = in.status(status))
        throw FileOpenError(m_path, err);
    if (S_ISDIR(status.st_mode))
        throw FileOpenError(m_path, EISDIR);

    const QByteArray target = replacedFile(path);
    {
        // The new content goes beside the report, but only where the report itself could have
        // been rewritten: a report the tester made read-only stays untouched.
        FileDescriptor probe;
        if (const int err = probe.open(target.constData(), O_WRONLY | O_NONBLOCK))
            throw FileCreateError(m_path, err);
    }

    TemporaryFile temporary(temporaryTemplate(target));
    if (!temporary.file().isOpen())
        throw FileCreateError(m_path, errno);
    FileDescriptor &out = temporary.file();
    if (::geteuid() == 0 && (status.st_uid != 0 || status.st_gid != ::getegid()))
        (void)::fchown(out.get(), status.st_uid, status.st_gid);
    (void)::fchmod(out.get(), status.st_mode & 07777);

    // The old report streams through one piece-sized buffer, each piece checked and written
    // while it is still in the processor's cache.
    constexpr qsizetype largestPiece = 256 * 1024;
    const qsizetype pieceSize = qBound<qsizetype>(4096, qsizetype(status.st_size) + 1, largestPiece);
    QByteArray buffer(pieceSize, Qt::Uninitialized);
    LineBreaks lineBreaks(pieceSize);
    for (;;) {
        qsizetype got = 0;
        if (in.read(buffer.data(), pieceSize, got) != 0)
            throw StreamError::readError();
        if (got == 0)
            break;
        const QByteArrayView piece = lineBreaks.convert(buffer.constData(), got);
        if (out.writeAll(piece.data(), piece.size()) != 0)
            throw StreamError::writeError();
    }
    in.close();
    const QByteArrayView end = lineBreaks.finish();
    if (out.writeAll(end.data(), end.size()) != 0 || out.writeAll(items.constData(), items.size()) != 0
        || out.sync() != 0 || out.close() != 0)
        throw StreamError::writeError();
    if (::rename(temporary.name().constData(), target.constData()) != 0)
        throw FileCreateError(m_path, errno);
    temporary.markRenamed();
}

} // namespace kv
