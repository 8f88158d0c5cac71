/*
 * Moves one piece of a file through a 1 MiB buffer, which is allocated at first use and kept for
 * later pieces.
 */
#include "base/FileCopy.h"

#include "base/FileDescriptor.h"

namespace kv {

namespace {

constexpr qsizetype bufferPiece = 1 << 20;

} // namespace

FileCopy::FileCopy(const FileDescriptor &from, const FileDescriptor &to) : m_from(from), m_to(to) {}

int FileCopy::throughBuffer(qint64 &got)
{
    if (m_buffer.isEmpty())
        m_buffer.resize(bufferPiece);
    qsizetype n = 0;
    if (const int err = m_from.read(m_buffer.data(), m_buffer.size(), n))
        return err;
    if (n > 0) {
        if (const int err = m_to.writeAll(m_buffer.constData(), n)) {
            m_failedWriting = true;
            return err;
        }
    }
    // Set only once the piece is written, so a failed write leaves `got` untouched.
    got = n;
    return 0;
}

} // namespace kv
