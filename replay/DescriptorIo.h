#pragma once

#include "base/FileDescriptor.h"

#include <cstdint>

struct AVFormatContext;

namespace kv {

// FFmpeg's output through a file this program opened: the bytes go to `file` by position, and
// FFmpeg's reading of the same file (an MP4's index moved to the front at the end) is given a
// reader of its own over it. No path is opened again, so the file may be one without a name,
// or one that Windows would not let a second opening share.
class DescriptorIo {
public:
    // Makes `format` write to `file` and read it back through it; `format` and `file` outlive
    // this object's use, which ends with avio_context_free() of the writer by release().
    DescriptorIo(AVFormatContext *format, const FileDescriptor &file);
    ~DescriptorIo();

    DescriptorIo(const DescriptorIo &) = delete;
    DescriptorIo &operator=(const DescriptorIo &) = delete;

    // The first failure of a write, as an AVERROR, or 0.
    int error() const { return m_error; }
    // Flushes FFmpeg's buffer and frees the writer; returns the first failure, or 0.
    int release();

    struct Cursor {
        DescriptorIo *io;
        std::int64_t position = 0;
    };

private:
    static int write(void *opaque, std::uint8_t *data, int size);
    static int read(void *opaque, std::uint8_t *into, int size);
    static std::int64_t seek(void *opaque, std::int64_t offset, int whence);

    AVFormatContext *m_format;
    const FileDescriptor &m_file;
    Cursor m_writer{this};
    std::int64_t m_size = 0;
    int m_error = 0;
};

} // namespace kv
