/*
 * Maps file extensions to picture kinds through one table, built at first use and unchanged
 * afterwards. The dialog's type list and the look-up both walk that table backwards, so a later
 * registration goes before an earlier one. pictureExtension cuts the extension out of a path as
 * written, and findPictureFormat lowers its case to match the stored form.
 */
#include "picture/PictureFormats.h"

#include <QStringList>

namespace kv {

namespace {

void add(std::vector<PictureFormat> &formats, const QString &extension, const QString &description,
         PictureKind kind)
{
    formats.push_back({extension.toLower(), description, kind});
}

// The built-in formats first, then those the PNG and JPEG kinds register (PNG as "PNG").
std::vector<PictureFormat> registeredFormats()
{
    std::vector<PictureFormat> formats;
    add(formats, QStringLiteral("wmf"), QStringLiteral("Metafiles"), PictureKind::Metafile);
    add(formats, QStringLiteral("emf"), QStringLiteral("Enhanced Metafiles"), PictureKind::Metafile);
    add(formats, QStringLiteral("ico"), QStringLiteral("Icons"), PictureKind::Icon);
    add(formats, QStringLiteral("bmp"), QStringLiteral("Bitmaps"), PictureKind::Bitmap);
    add(formats, QStringLiteral("PNG"), QStringLiteral("Portable Graphics Network"), PictureKind::Png);
    add(formats, QStringLiteral("jpeg"), QStringLiteral("JPEG Image File"), PictureKind::Jpeg);
    add(formats, QStringLiteral("jpg"), QStringLiteral("JPEG Image File"), PictureKind::Jpeg);
    return formats;
}

} // namespace

const std::vector<PictureFormat> &pictureFormats()
{
    static const std::vector<PictureFormat> formats = registeredFormats();
    return formats;
}

std::vector<FileType> pictureFileTypes()
{
    std::vector<FileType> types;
    QStringList patterns;
    const auto &formats = pictureFormats();
    // Backwards, so the list starts with "*.jpg" and ends with "*.wmf".
    for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
        const QString pattern = QStringLiteral("*.") + it->extension;
        types.push_back({it->description + QStringLiteral(" (") + pattern + u')', pattern});
        patterns << pattern;
    }
    // The joined entry comes last in the work but first in the list, since it needs the finished
    // patterns: "*.jpg;*.jpeg;*.png" and so on.
    if (types.size() > 1) {
        const QString all = patterns.join(u';');
        types.insert(types.begin(), {QStringLiteral("All (") + all + u')', all});
    }
    return types;
}

QString pictureExtension(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == u'.')
            return path.mid(i + 1);
        // A dot in a folder's name does not count: "a.b/c" gives an empty text, "a.b/c.PNG" gives
        // "PNG".
        if (c == u'/' || c == u':')
            break;
    }
    return QString();
}

const PictureFormat *findPictureFormat(const QString &extension)
{
    const QString wanted = extension.toLower();
    const auto &formats = pictureFormats();
    // The pointer returned leads into the static table, so it stays valid while the program runs.
    for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
        if (it->extension == wanted)
            return &*it;
    }
    return nullptr;
}

} // namespace kv
