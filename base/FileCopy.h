#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kv {

class FileDescriptor;

// Copies one open file into another from where each stands, piece by piece, inside the system
// where it can (as cp does) and through a buffer where it cannot.
class FileCopy {
public:
    FileCopy(const FileDescriptor &from, const FileDescriptor &to);

    // Copies the next piece; `got` is 0 at the end of `from`. The error number of a failure,
    // or 0; failedWriting() then tells a failure of `to` (a full disk) from one of `from`.
    int next(qint64 &got);
    bool failedWriting() const { return m_failedWriting; }

private:
    // The next piece read into the buffer and written from it, where the system cannot copy.
    int throughBuffer(qint64 &got);

    const FileDescriptor &m_from;
    const FileDescriptor &m_to;
    QByteArray m_buffer;
    bool m_inSystem = true;
    bool m_failedWriting = false;
};

} // namespace kv
