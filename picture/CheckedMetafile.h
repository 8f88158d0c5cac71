#pragma once

#include <QByteArray>
#include <QSize>

namespace kv {

// A metafile whose structure was checked before it is handed to the system's renderer, which
// trusts the sizes and indices a file states: every record lies within the file, holds what its
// counts and offsets claim, and names only objects of the file's handle table. The header's
// sizes are set to what the records really take, and an end record stands where the file has
// none, so a file cut after its last whole record draws what it holds.
struct CheckedMetafile {
    enum class Kind { Enhanced, Windows };

    // Throws StreamError::readError() for a file shorter than its header says, PictureError
    // "Metafile is not valid" for one the checks refuse, and "Picture too large (more than N
    // records)" past maxRecords: the messages the metafile pictures of every build give.
    static CheckedMetafile check(const QByteArray &data, qint64 maxRecords);

    Kind kind = Kind::Enhanced;
    // The enhanced metafile, or the Windows metafile without its placeable header.
    QByteArray bytes;
    // At 96 pixels per inch: an enhanced metafile's bounds, a placeable one's bounds in its
    // units per inch, otherwise the first window extent in points. Empty when a Windows
    // metafile states none of these: the renderer's own bounds then decide.
    QSize pixels;
    qint64 records = 0;
};

} // namespace kv
