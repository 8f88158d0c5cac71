/*
 * Hands out a file through one reused buffer, so each call of next invalidates the chunk before.
 * File and deadline are held by reference and must outlive the reader.
 */
#include "picture/ChunkReader.h"

#include "picture/PictureFile.h"

namespace kv {

ChunkReader::ChunkReader(const PictureFile &file, const CpuDeadline &deadline)
    : m_file(file), m_deadline(deadline), m_buffer(new unsigned char[chunkBytes])
{
}

ChunkReader::~ChunkReader() = default;

ChunkReader::Status ChunkReader::next()
{
    m_size = 0;
    if (m_deadline.hasExpired())
        return Status::OverBudget;
    qint64 got = 0;
    if (m_file.readAt(m_offset, reinterpret_cast<char *>(m_buffer.get()), chunkBytes, got) != 0)
        return Status::ReadError;
    if (got == 0)
        return Status::End;
    m_offset += got;
    m_size = got;
    return Status::Ok;
}

void ChunkReader::skip(qint64 bytes)
{
    // Stops at the file's end, where next reports End.
    if (bytes > 0)
        m_offset = qMin(m_offset + bytes, m_file.size());
}

} // namespace kv
