#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace kv {

// What packing a list needs to know of its page: the game and the list number from the header,
// and the pictures and clips the bugs show, as the files in the report folder they name.
struct PackedPage {
    QString game, number;
    // Bare file names (native bytes) in the page's order, each once: pictures and clips.
    QList<QByteArray> pictures;

    // Reads a page this program wrote (Windows-1251 bytes). Throws kv::Failure when the header
    // cannot be read, and when a bug's picture lies outside the folder: a path, a parent, a
    // URL. `shownName` names the page in the messages.
    static PackedPage read(QByteArrayView page, const QString &shownName);

    // The file a bug's img src names, as a browser opening the page from its folder finds it:
    // references decoded, then percent-escapes as UTF-8 bytes. Empty for an empty src (a bug
    // without a picture). Throws kv::Failure for one outside the folder.
    static QByteArray pictureFileOf(const QString &source);
};

} // namespace kv
