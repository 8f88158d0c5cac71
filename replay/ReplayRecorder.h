#pragma once

#include "replay/ReplayClip.h"
#include "replay/ReplaySound.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace kv {

class ClipEncoder;
class FrameSource;
class SoundSource;

struct ReplaySettings {
    std::chrono::seconds length{30};   // what a clip holds at most
    int maxFramesPerSecond = 30;       // pictures read at most, averaged over a second
    int bitsPerSecond = 8'000'000;     // the encoder's cap
    qint64 maxBytes = 256LL << 20;     // the ring's cap, whatever the length
    ReplaySound sound = ReplaySound::Game;
};

// The rolling buffer of the last seconds: reads pictures from a source on a capture thread,
// encodes them on a thread of lower priority into a ring of packets in memory, and drops whole
// key-frame groups from the ring's front when it holds more than `length` (plus the group that
// is needed to start there) or more than `maxBytes`. Nothing is written to disk here. When the
// encoder falls behind, pictures are dropped instead of queued, and when that goes on the rate is
// halved; the capture thread and the caller are never blocked by encoding. The sound, when
// there is a source of it, is read and encoded on a thread of its own into the same ring, its
// times on the pictures' clock.
class ReplayRecorder : public QObject {
    Q_OBJECT
public:
    struct Status {
        bool recording = false;
        double framesPerSecond = 0;     // encoded, over the last second
        int rateCap = 0;                // the cap in force (halved after drops)
        qint64 droppedFrames = 0;       // since start
        std::chrono::milliseconds buffered{0};
        qint64 bufferedBytes = 0;
        QString problem;                // why nothing is recorded (a broken source), else empty
        QString soundProblem;           // why the sound is not recorded while the pictures are
        QString sound;                  // what of the sound is heard, for the replay line
    };

    ReplayRecorder(std::unique_ptr<FrameSource> source, ReplaySettings settings, QObject *parent = nullptr);
    // Makes the recording's encoder for the size of its first picture; for tests that need an
    // encoder slower than the pictures come.
    using EncoderFactory = std::function<std::unique_ptr<ClipEncoder>(QSize pictureSize, const ReplaySettings &)>;
    ReplayRecorder(std::unique_ptr<FrameSource> source, ReplaySettings settings, EncoderFactory makeEncoder,
                   QObject *parent = nullptr);
    ~ReplayRecorder() override; // stops and joins its threads

    // The sound recorded beside the pictures from the next start() on; none by default.
    void setSoundSource(std::unique_ptr<SoundSource> sound);
    // The recorded window's process, whose sound is recorded when the source can tell it
    // apart. Any thread.
    void setGameProcess(long process);
    void start();
    void stop();
    bool isRecording() const;

    // The last `length` seconds up to now (up to the end of a recording that has stopped), or
    // all that is held when that is less; the packets from the key frame at or before its
    // start. The time the source gave no picture (the window unchanged, or none followed) is
    // the last picture's. Cheap: shares the ring's packets. Any thread.
    ReplayClip clip() const;
    Status status() const;

Q_SIGNALS:
    // Emitted from the recorder's threads at most a few times a second; connect queued.
    void statusChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kv
