/*
 * Lets libzip write an archive straight into a file the caller has already opened. create() hands
 * libzip a heap-allocated Target together with call(), which libzip then invokes once per command,
 * and the helpers move data through positions kept in the Target, separate for writing and
 * reading. Writing begins with BEGIN_WRITE, which empties the file. A failing command leaves its
 * reason in the Target's own error, which libzip fetches with ZIP_SOURCE_ERROR. ZIP_SOURCE_FREE
 * ends the Target, but not the file.
 */
#include "report/ZipFileTarget.h"

#include "base/FileDescriptor.h"

#include <algorithm>
#include <cerrno>

namespace kv::ZipFileTarget {

namespace {

struct Target {
    // A reference, not a copy: the FileDescriptor must outlive the source.
    const FileDescriptor &file;
    zip_error_t error;
    zip_uint64_t length = 0; // of the archive written so far
    zip_uint64_t writeAt = 0;
    zip_uint64_t readAt = 0;
    // Set by BEGIN_WRITE and cleared by a rollback or removal; STAT answers by it whether there is
    // an archive.
    bool written = false;
};

zip_int64_t fail(Target &t, int zipError, int systemError)
{
    zip_error_set(&t.error, zipError, systemError);
    return -1;
}

// The position moves only after the whole block is written, so a failure leaves both counters as
// they were. Length grows only past the old end: with 100 bytes written, a seek back to 10 and 4
// more bytes give writeAt 14 and length still 100.
zip_int64_t writeAll(Target &t, const void *data, zip_uint64_t size)
{
    if (const int err = t.file.writeAllAt(static_cast<const char *>(data), qsizetype(size), qint64(t.writeAt)))
        return fail(t, ZIP_ER_WRITE, err);
    t.writeAt += size;
    t.length = std::max(t.length, t.writeAt);
    return zip_int64_t(size);
}

zip_int64_t readSome(Target &t, void *data, zip_uint64_t size)
{
    qsizetype got = 0;
    if (const int err = t.file.readAt(static_cast<char *>(data), qsizetype(size), qint64(t.readAt), got))
        return fail(t, ZIP_ER_READ, err);
    t.readAt += zip_uint64_t(got);
    return zip_int64_t(got);
}

// Serves both positions: `position` is t.writeAt or t.readAt, and offsets from the end count from
// t.length. It changes only when the computed offset is valid; otherwise libzip's helper has
// already put the reason into t.error.
zip_int64_t seek(Target &t, zip_uint64_t &position, void *data, zip_uint64_t len)
{
    const zip_int64_t to = zip_source_seek_compute_offset(position, t.length, data, len, &t.error);
    if (to < 0)
        return -1;
    position = zip_uint64_t(to);
    return 0;
}

zip_int64_t call(void *state, void *data, zip_uint64_t len, zip_source_cmd_t command)
{
    Target &t = *static_cast<Target *>(state);
    switch (command) {
    case ZIP_SOURCE_BEGIN_WRITE:
        if (const int err = t.file.truncate(0))
            return fail(t, ZIP_ER_WRITE, err);
        t.length = t.writeAt = 0;
        t.written = true;
        return 0;
    case ZIP_SOURCE_WRITE:
        return writeAll(t, data, len);
    case ZIP_SOURCE_SEEK_WRITE:
        return seek(t, t.writeAt, data, len);
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(t.writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
        // Nothing is left to do: each WRITE has already put its bytes into the file, and there is
        // no temporary to rename.
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
        // The source knows no name to unlink, so removal, like rollback, empties the file.
        // Clearing `written` makes STAT report no archive again.
        if (const int err = t.file.truncate(0))
            return fail(t, ZIP_ER_WRITE, err);
        t.length = t.writeAt = 0;
        t.written = false;
        return 0;
    case ZIP_SOURCE_OPEN:
        t.readAt = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return readSome(t, data, len);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK:
        return seek(t, t.readAt, data, len);
    case ZIP_SOURCE_TELL:
        return zip_int64_t(t.readAt);
    case ZIP_SOURCE_STAT: {
        // Until it is written the file is no archive: libzip then starts a new one.
        if (!t.written)
            return fail(t, ZIP_ER_READ, ENOENT);
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &t.error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = t.length;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&t.error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&t.error);
        // `t` is gone after this, so no command may follow.
        delete &t;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
        return fail(t, ZIP_ER_OPNOTSUPP, 0);
    }
}

} // namespace

zip_source_t *create(const FileDescriptor &file, zip_error_t *error)
{
    auto *target = new Target{file, {}};
    // Must come before the source is made, since libzip may already run call() while creating it.
    zip_error_init(&target->error);
    zip_source_t *source = zip_source_function_create(call, target, error);
    // No source means no ZIP_SOURCE_FREE will come, so the Target is released here.
    if (!source) {
        zip_error_fini(&target->error);
        delete target;
    }
    return source;
}

} // namespace kv::ZipFileTarget
