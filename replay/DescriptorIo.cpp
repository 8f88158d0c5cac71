/*
 * Lets libavformat write and read one open file through callbacks on its descriptor. Each
 * AVIOContext carries a Cursor with its own position, while the file's size and the first write
 * error are shared in the DescriptorIo. The constructor installs the writer and the hooks that
 * open and close further readers. The caller runs release() after the last write, since bytes
 * still in the buffer reach the file only then.
 */
#include "replay/DescriptorIo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>

namespace kv {

namespace {

constexpr int bufferSize = 1 << 16;

AVIOContext *contextFor(DescriptorIo::Cursor *cursor, bool writing,
                        int (*write)(void *, std::uint8_t *, int), int (*read)(void *, std::uint8_t *, int),
                        std::int64_t (*seek)(void *, std::int64_t, int))
{
    // The buffer must come from av_malloc(): libavformat may free it and put another in its place.
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    if (!buffer)
        return nullptr;
    AVIOContext *context =
        avio_alloc_context(buffer, bufferSize, writing ? 1 : 0, cursor, writing ? nullptr : read, writing ? write : nullptr, seek);
    // A context that was not made has not taken the buffer over.
    if (!context)
        av_free(buffer);
    return context;
}

void freeContext(AVIOContext *&context)
{
    if (!context)
        return;
    // The buffer is freed through the context, which may hold another than contextFor() gave it;
    // avio_context_free() leaves it alone.
    av_freep(&context->buffer);
    avio_context_free(&context);
}

} // namespace

DescriptorIo::DescriptorIo(AVFormatContext *format, const FileDescriptor &file) : m_format(format), m_file(file)
{
    format->pb = contextFor(&m_writer, true, &DescriptorIo::write, &DescriptorIo::read, &DescriptorIo::seek);
    // Tells libavformat that pb belongs to the caller, so that it does not close it itself.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->opaque = this;
    // A reader opened by the muxer has a cursor of its own over the same file, whatever name
    // it asks for.
    format->io_open = [](AVFormatContext *s, AVIOContext **pb, const char *, int flags, AVDictionary **) {
        auto *io = static_cast<DescriptorIo *>(s->opaque);
        // Only readers are opened here; the one writer is format->pb.
        if (flags & AVIO_FLAG_WRITE)
            return AVERROR(EINVAL);
        // The reader starts at 0 and owns this cursor until io_close2 deletes it.
        auto *cursor = new Cursor{io};
        *pb = contextFor(cursor, false, &DescriptorIo::write, &DescriptorIo::read, &DescriptorIo::seek);
        if (!*pb) {
            delete cursor;
            return AVERROR(ENOMEM);
        }
        return 0;
    };
    format->io_close2 = [](AVFormatContext *, AVIOContext *pb) {
        // Deletes cursors made by io_open only. The writer's cursor is a member, so the writer has
        // to go through release() instead.
        delete static_cast<Cursor *>(pb->opaque);
        freeContext(pb);
        return 0;
    };
}

DescriptorIo::~DescriptorIo()
{
    release();
}

int DescriptorIo::release()
{
    // freeContext() nulls pb, so a second call, such as the destructor's, only returns the error
    // kept.
    if (m_format->pb) {
        avio_flush(m_format->pb);
        // The flush may itself have set m_error through write(); that first failure is kept over
        // the context's own.
        if (m_error == 0 && m_format->pb->error < 0)
            m_error = m_format->pb->error;
        freeContext(m_format->pb);
    }
    return m_error;
}

int DescriptorIo::write(void *opaque, std::uint8_t *data, int size)
{
    auto *cursor = static_cast<Cursor *>(opaque);
    DescriptorIo &io = *cursor->io;
    // After one failure nothing more is written, and the first error is the one reported.
    if (io.m_error)
        return io.m_error;
    if (const int err = io.m_file.writeAllAt(reinterpret_cast<const char *>(data), size, cursor->position)) {
        io.m_error = AVERROR(err);
        return io.m_error;
    }
    cursor->position += size;
    // Going back over earlier bytes does not shrink the file: with 1000 written, 8 bytes at 40
    // leave the size at 1000.
    io.m_size = std::max(io.m_size, cursor->position);
    return size;
}

int DescriptorIo::read(void *opaque, std::uint8_t *into, int size)
{
    auto *cursor = static_cast<Cursor *>(opaque);
    qsizetype got = 0;
    if (const int err = cursor->io->m_file.readAt(reinterpret_cast<char *>(into), size, cursor->position, got))
        return AVERROR(err);
    // libavformat expects the end of the file as AVERROR_EOF, not as a count of 0.
    if (got == 0)
        return AVERROR_EOF;
    cursor->position += got;
    return int(got);
}

std::int64_t DescriptorIo::seek(void *opaque, std::int64_t offset, int whence)
{
    auto *cursor = static_cast<Cursor *>(opaque);
    const std::int64_t size = cursor->io->m_size;
    // AVSEEK_FORCE is a flag added to the mode and is masked off. AVSEEK_SIZE asks for the size
    // and must not move the cursor.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += cursor->position;
        break;
    case SEEK_END:
        // With 1000 bytes written, an offset of -100 gives position 900.
        offset += size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    cursor->position = offset;
    return offset;
}

} // namespace kv
