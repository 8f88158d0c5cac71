#pragma once

#include <QByteArray>

#include <atomic>
#include <future>
#include <memory>

namespace kv {

class ImagePicture;

// A picture that came as PNG bytes, pasted or dropped as data: the bytes are what the bug is
// saved with, as they came, so nothing is lost and nothing encoded again. They are kept only
// once the program's own reader has read them whole within the size caps, every checksum
// right; any fault refuses them with the one message that picture data which cannot be held
// has always had.
class PastedPng {
public:
    // The header alone, at once: a picture far too large is refused before anything is
    // decoded. Throws PictureError("Picture too large").
    static void checkHeader(const QByteArray &png);
    // Reads the bytes through without decoding their pixels (PngCheck) on Qt's global thread
    // pool, from now on: what decides whether they may be written, well before the picture
    // for the screen is decoded. The future throws PictureError("Picture too large").
    static std::shared_future<void> checkInBackground(const QByteArray &png);
    // Every row, for the picture on screen and its marking; takes a good part of a 4K frame's
    // time, so it runs off the window's thread. Stops once `stop` is raised (nobody waits for
    // the picture any more). Throws PictureError("Picture too large").
    static std::shared_ptr<ImagePicture> decode(const QByteArray &png,
                                                std::shared_ptr<const std::atomic<bool>> stop = nullptr);
};

} // namespace kv
