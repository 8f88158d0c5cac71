/*
 * Feeds an already opened picture to libzip as the data of an archive entry. create() records the
 * size and time taken from `status` in a heap-allocated Picture, and libzip drives call() with it:
 * STAT reports those recorded values, while READ takes bytes from the file at the Picture's own
 * position. The Picture lives until ZIP_SOURCE_FREE.
 */
#include "report/ZipPictureSource.h"

#include "base/FileDescriptor.h"

namespace kv::ZipPictureSource {

namespace {

struct Picture {
    const FileDescriptor &file;
    zip_uint64_t size;
    time_t changed;
    // Belongs to the caller and is written only on a failed read, so the caller must set its
    // starting value.
    int *readError;
    zip_error_t error;
    zip_uint64_t at = 0;
};

zip_int64_t fail(Picture &p, int zipError, int systemError)
{
    zip_error_set(&p.error, zipError, systemError);
    return -1;
}

// May return fewer bytes than asked; the position advances by what was really read, and libzip
// takes 0 as the end of the data.
zip_int64_t readSome(Picture &p, void *data, zip_uint64_t size)
{
    qsizetype got = 0;
    if (const int err = p.file.readAt(static_cast<char *>(data), qsizetype(size), qint64(p.at), got)) {
        *p.readError = err;
        return fail(p, ZIP_ER_READ, err);
    }
    p.at += zip_uint64_t(got);
    return zip_int64_t(got);
}

zip_int64_t call(void *state, void *data, zip_uint64_t len, zip_source_cmd_t command)
{
    Picture &p = *static_cast<Picture *>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Each opening starts from the first byte again, so the source can be read more than once.
        p.at = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return readSome(p, data, len);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_SEEK: {
        // Offsets from the end are counted from the recorded size, not from the file's present
        // one.
        const zip_int64_t to = zip_source_seek_compute_offset(p.at, p.size, data, len, &p.error);
        if (to < 0)
            return -1;
        p.at = zip_uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(p.at);
    case ZIP_SOURCE_STAT: {
        auto *st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &p.error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = p.size;
        st->mtime = p.changed;
        // Describes the bytes as this source gives them, plain and unencrypted; it does not choose
        // how the entry is packed.
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        // libzip heeds only the fields whose bits are set here, so a field added above needs its
        // bit too.
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&p.error, data, len);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&p.error);
        delete &p;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
        return fail(p, ZIP_ER_OPNOTSUPP, 0);
    }
}

} // namespace

zip_source_t *create(const FileDescriptor &file, const FileIdentity &status, int *readError, zip_error_t *error)
{
    auto *picture = new Picture{file, zip_uint64_t(status.size), time_t(status.modifiedSeconds), readError, {}};
    zip_error_init(&picture->error);
    zip_source_t *source = zip_source_function_create(call, picture, error);
    // Without a source libzip never sends ZIP_SOURCE_FREE, so the Picture is released here.
    if (!source) {
        zip_error_fini(&picture->error);
        delete picture;
    }
    return source;
}

} // namespace kv::ZipPictureSource
