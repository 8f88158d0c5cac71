#pragma once

#include "picture/CpuDeadline.h"

#include <QtGlobal>
#include <memory>

namespace kv {

class PictureFile;

// Reads a picture file from its start in chunks of a fixed size, for the decoders that take
// their input piece by piece, so that a file is never held whole. The deadline is looked at
// before every chunk: a decoder that spends its time on the file itself (skipping chunk after
// chunk of a padded file) stops as one that spends it on pixels does.
class ChunkReader {
public:
    enum class Status { Ok, End, ReadError, OverBudget };

    ChunkReader(const PictureFile &file, const CpuDeadline &deadline);
    ~ChunkReader();
    ChunkReader(const ChunkReader &) = delete;
    ChunkReader &operator=(const ChunkReader &) = delete;

    // Reads the chunk after the current one; data() and size() give it when Ok.
    Status next();
    const unsigned char *data() const { return m_buffer.get(); }
    qint64 size() const { return m_size; }

    // Moves the reading position past `bytes` not yet read, after the current chunk.
    void skip(qint64 bytes);
    // Whether anything was read before the end came.
    bool readAny() const { return m_offset > 0; }

    static constexpr qint64 chunkBytes = 64 * 1024;

private:
    const PictureFile &m_file;
    const CpuDeadline &m_deadline;
    std::unique_ptr<unsigned char[]> m_buffer;
    qint64 m_offset = 0;
    qint64 m_size = 0;
};

} // namespace kv
