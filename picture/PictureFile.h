#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// Reads the whole file for a picture. Throws FileOpenError (absolute path, system reason)
// when it cannot be opened, StreamError when reading fails, PictureError when the file is
// larger than any picture the program holds.
QByteArray readPictureFile(const QString &path);

} // namespace kv
