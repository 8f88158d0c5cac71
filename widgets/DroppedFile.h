#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QMimeData;

namespace kv {

// The absolute path of the one local, non-folder file a drag carries; empty when the drag
// carries anything else (several files, a folder, a remote address, plain text).
QString droppedFile(const QMimeData *mime);

// Whether a drag or the clipboard carries picture data (image/png and the like).
bool carriesImage(const QMimeData *mime);

// Whether the picture data comes as PNG bytes, which are kept as they are.
bool carriesPng(const QMimeData *mime);
QByteArray carriedPng(const QMimeData *mime);

// The picture data a drag or the clipboard carries; null when none, and when it cannot be held
// (Qt refuses pictures past its allocation limit).
QImage carriedImage(const QMimeData *mime);

} // namespace kv
