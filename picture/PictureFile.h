#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// Reads the whole file for a picture. Only a regular file (or a link to one) is read: a
// device, a named pipe or a socket is refused before anything is read, with FileOpenError's
// form and the reason "Not a regular file"; a folder gives FileOpenError for EISDIR. Throws
// FileOpenError (absolute path, system reason) when the file cannot be opened, StreamError when
// reading fails, PictureError when the file is larger than maxBytes.
QByteArray readPictureFile(const QString &path, qint64 maxBytes);

} // namespace kv
