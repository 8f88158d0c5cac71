#pragma once

#include "replay/ReplayClip.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace kv {

// H.264 of one video size for the whole of a recording (libx264, made for speed and no delay:
// every picture gives its packet at once, no B-frames, a key frame at least once a second so that
// the ring can drop whole seconds). The first picture's size fixes the video's; a picture of
// another size (the window resized, another window followed) is scaled to fit and centred on
// black, so that a change of size never ends what was recorded. Pictures come with their times in
// microseconds, at whatever rate the window changes. H.264 wants even sizes: an odd last column
// or row of a picture of the first size is left out, and one narrower or lower than 2 pixels is
// padded.
class ClipEncoder {
public:
    // Live: every picture gives its packet at once, as the ring needs while the game runs.
    // Batch: for a clip written anew, where only the whole matters; pictures are encoded on two
    // threads at once and their packets come a few pictures later, the last ones from flush().
    enum class Pace { Live, Batch };

    // Throws Failure when libx264 is missing or refuses the size.
    ClipEncoder(QSize pictureSize, int bitsPerSecond, int framesPerSecond, Pace pace = Pace::Live);
    virtual ~ClipEncoder();
    ClipEncoder(const ClipEncoder &) = delete;
    ClipEncoder &operator=(const ClipEncoder &) = delete;

    // The size of the pictures taken as they are, and the size of the video.
    QSize pictureSize() const { return m_pictureSize; }
    QSize videoSize() const { return m_videoSize; }
    // SPS and PPS, kept out of the packets for the MP4 header.
    QByteArray extradata() const;

    // Times must grow (a time that does not is moved on).
    virtual QList<EncodedPacket> encode(const QImage &picture, std::int64_t pts);
    // A picture already in the video's own form, YUV 4:2:0 of videoSize(), encoded as it is:
    // its time and picture type are set here, and the encoder keeps a reference to it.
    QList<EncodedPacket> encode(AVFrame &yuv, std::int64_t pts);
    // The packets still held once no picture follows.
    QList<EncodedPacket> flush();

private:
    QList<EncodedPacket> send(AVFrame &frame, std::int64_t pts);
    QList<EncodedPacket> receive();
    void release();
    void convert(const QImage &picture);
    void convertFitted(const QImage &picture);

    QSize m_pictureSize;
    QSize m_videoSize;
    AVCodecContext *m_context = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    SwsContext *m_scaler = nullptr;
    SwsContext *m_fitter = nullptr;
    std::int64_t m_frameInterval;
    std::int64_t m_lastPts = -1;
    std::int64_t m_lastKeyPts = -1;
};

} // namespace kv
