#pragma once

#include <QString>
#include <vector>

namespace kv {

enum class PictureKind { Metafile, Icon, Bitmap, Png, Jpeg };

// One registered picture file format: the extension is stored in lower case, without its dot.
struct PictureFormat {
    QString extension;
    QString description;
    PictureKind kind;
};

// The registered formats in the order they were registered; look-ups run from the last
// entry towards the first.
const std::vector<PictureFormat> &pictureFormats();

// One entry of the open dialog's type list: the shown text and its ";"-separated patterns.
struct FileType {
    QString text;
    QString pattern;
};

// The dialog's type list built from the registered formats, the "All (...)" entry first.
std::vector<FileType> pictureFileTypes();

// The text after the last "." of the path, as written and without the dot, provided that no
// path separator and no ":" follows that dot; empty otherwise.
QString pictureExtension(const QString &path);

// The registered format for an extension in any case, searched from the last entry to the
// first; nullptr when none matches.
const PictureFormat *findPictureFormat(const QString &extension);

} // namespace kv
