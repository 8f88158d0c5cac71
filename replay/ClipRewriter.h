#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

namespace kv {

// What is done to the pictures of a clip written anew (the screenshot's blur, mapped onto the
// clip's pictures): the parts of a picture of a size it changes, and what it does to each part,
// given as a picture of its own (RGB32). The rest of every picture is kept as it was decoded,
// so that only the parts pay for a round trip through RGB.
struct FrameFilter {
    std::function<QList<QRect>(QSize pictureSize)> parts;
    std::function<void(QImage &part)> apply;
};

// Writes the clip at `from` (an MP4 file of ClipWriter's) anew at `to`: every picture it shows
// decoded, passed through `filter` and encoded again, at its own time and for as long as it was
// shown, so that the clip keeps its length and nothing of the pictures before the filter is left
// in it. Its sound is copied as it is, in step with the pictures. Decoding runs on a thread of its own beside the encoding. `to` is created as ClipWriter
// creates a clip. Throws Failure with the message for the tester; then no file is left at `to`.
namespace ClipRewriter {
void rewrite(const QString &from, const QString &to, const FrameFilter &filter);
}

} // namespace kv
