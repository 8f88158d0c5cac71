/*
 * Records numbered pictures and test tones through the real encoders into a packet ring, cuts a
 * clip from it, writes that as MP4 and reads the file back with ffprobe and ffmpeg. Since a
 * picture carries its own number, a test can tell which pictures survived, in what order and at
 * what time. The ring must be told of the recording, and of the sound if there is one, before
 * packets are appended. The rewriting tests start from a written file and pass it through a
 * filter, and the failure tests compare the message thrown and the folder's contents before and
 * after.
 */
#include "ClipProbe.h"
#include "FrameCounter.h"
#include "ToneProbe.h"
#include "base/Failure.h"
#include "replay/ClipEncoder.h"
#include "replay/ClipRewriter.h"
#include "replay/ClipWriter.h"
#include "replay/PacketRing.h"
#include "replay/SoundEncoder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Pictures per second for the encoder, the timestamps and the tolerances alike: a length may be
// off by one picture, 1/30 s.
constexpr int rate = 30;

// Start of a picture in microseconds, rounded down: picture 1 is at 33333, picture 30 at 1000000.
// The widening comes before the multiplication, as an int would overflow from picture 2148 on.
std::int64_t ptsOf(int frame)
{
    return std::int64_t(frame) * 1'000'000 / rate;
}

// Frames `first` .. `last` numbered, at 30/s, through the encoder into a ring of `length`.
kv::ReplayClip record(QSize size, int frames, std::int64_t length, QImage::Format format = QImage::Format_RGB32,
                      QColor background = QColor(30, 60, 90))
{
    kv::ClipEncoder encoder(size, 8'000'000, rate);
    kv::PacketRing ring(length, 256 << 20);
    // The size is the encoder's, not the caller's, because the encoder may change it: 321x181 is
    // recorded as 320x180.
    ring.startRecording(encoder.videoSize(), encoder.extradata());
    // Pictures are numbered from 0, so the last one carries `frames` - 1.
    for (int i = 0; i < frames; ++i) {
        const QImage frame = FrameCounter::frame(size, i, background).convertToFormat(format);
        // One picture may give any number of packets, so what comes back is looped over and moved
        // into the ring in the encoder's order.
        for (kv::EncodedPacket &packet : encoder.encode(frame, ptsOf(i)))
            ring.append(std::move(packet));
        // Packets hold only encoded pictures; the clip's `lastFrame` is read from what is set
        // here.
        ring.setLastFrame(frame);
    }
    // The clip ends where the next picture would start, so the last one keeps its full duration.
    // With 360 pictures the end is 12000000, and a ring of 10000000 leaves the clip to begin at
    // picture 60.
    return ring.clip(ptsOf(frames));
}

// A stretch of sound heard by the recording: chunks of 10 ms from `from` to `until` (seconds),
// silent before `onset` and a 440 Hz tone from then on, through the encoder into the ring.
void hear(kv::SoundEncoder &encoder, kv::PacketRing &ring, double from, double until, double onset)
{
    // Samples per channel in 10 ms; a chunk's `samples` holds this many times `channels`.
    const int chunk = ToneProbe::rate / 100;
    const int channels = encoder.channels();
    // Counted in samples from the start of the recording, not of the stretch, so a second call
    // after a pause leaves a gap in the timestamps as long as the silence nobody sent.
    for (auto first = std::int64_t(from * ToneProbe::rate); first < std::int64_t(until * ToneProbe::rate); first += chunk) {
        kv::SoundChunk sound;
        sound.channels = channels;
        sound.sampleRate = ToneProbe::rate;
        for (std::int64_t i = first; i < first + chunk; ++i) {
            // Time comes from the absolute sample number, which keeps the sine's phase unbroken
            // from one chunk to the next.
            const double t = double(i) / ToneProbe::rate;
            const auto value = float(t < onset ? 0.0 : 0.5 * std::sin(2 * std::numbers::pi * 440 * t));
            // Channels are interleaved: the same value goes in once for each channel before the
            // next sample.
            sound.samples.insert(sound.samples.end(), std::size_t(channels), value);
        }
        // The sample number turned into microseconds, the same clock as ptsOf, so sound and
        // pictures can be lined up.
        for (kv::EncodedPacket &packet : encoder.encode(sound, first * 1'000'000 / ToneProbe::rate))
            ring.appendSound(std::move(packet));
    }
}

// The top-level boxes of an MP4 file in their order.
QByteArrayList boxes(const QString &path)
{
    QFile file(path);
    QByteArrayList types;
    // An unreadable file gives an empty list, which the caller's check for "moov" and "mdat" then
    // reports.
    if (!file.open(QIODevice::ReadOnly))
        return types;
    const QByteArray bytes = file.readAll();
    // A box starts with a four-byte size and a four-byte type, so fewer than 8 bytes left cannot
    // hold another.
    for (qsizetype at = 0; at + 8 <= bytes.size();) {
        const auto *head = reinterpret_cast<const uchar *>(bytes.constData() + at);
        // Big-endian: bytes 0, 0, 0, 32 give 32. Widening before the shift keeps a first byte of
        // 128 or more from overflowing an int.
        const quint64 size = quint64(head[0]) << 24 | quint64(head[1]) << 16 | quint64(head[2]) << 8 | head[3];
        types += bytes.mid(at + 4, 4);
        // Sizes below 8 are no plain length: 0 means up to the end of the file and 1 a longer size
        // further on. The type is already noted; going on with 0 would loop forever.
        if (size < 8)
            break;
        at += qsizetype(size);
    }
    return types;
}

// Hidden and system entries count too, so a temporary file left behind under a dotted name shows
// up. Names come sorted, which lets callers compare whole lists; a missing folder gives an empty
// one.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Lowers the largest file this process may write, so that a write runs out of room as on a full disk.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Read before the early return, because the destructor puts `saved` back even when nothing
        // was lowered.
        getrlimit(RLIMIT_FSIZE, &saved);
        if (bytes == 0)
            return;
        // By default this signal ends the process when a write passes the limit; ignored, the
        // write fails with EFBIG instead, and that error can be reported.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // Only the soft limit goes down. A process without privileges can raise it again up to the
        // hard one, but could not undo a lowered hard limit.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
};

} // namespace

using ClipProbe::probe;
using ClipProbe::tool;

// Qt Test runs the private slots in order of declaration, initTestCase first, and runs a test once
// for each row of the function with its name and `_data`. Tests share no members; each makes its
// own folder and recording, so they can be run singly.
class TestClipWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lastTenSecondsPlayBack();
    void picturesKeepTheirColours_data();
    void picturesKeepTheirColours();
    void oddSizes_data();
    void oddSizes();
    void otherSizesAreFitted_data();
    void otherSizesAreFitted();
    void soundInStepWithPictures_data();
    void soundInStepWithPictures();
    void rewrittenThroughAFilter();
    void rewriteFailuresLeaveNothing();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
};

void TestClipWriter::initTestCase()
{
    // A skip in initTestCase skips all the tests, since without these tools no clip could be read
    // back.
    if (tool(QStringLiteral("ffprobe")).isEmpty() || tool(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("ffprobe and ffmpeg read the clips back (scripts/install-deps test)");
}

void TestClipWriter::lastTenSecondsPlayBack()
{
    const QSize size(320, 180);
    // Two seconds more than the ring's length, so pictures 0 to 59 have to be dropped.
    const int frames = 12 * rate;
    const kv::ReplayClip clip = record(size, frames, 10'000'000);
    QCOMPARE(FrameCounter::read(clip.lastFrame), frames - 1);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("12-3.mp4"));
    kv::ClipWriter::write(clip, path);

    const QByteArrayList order = boxes(path);
    QVERIFY2(order.contains("moov") && order.contains("mdat"), order.join(' '));
    // With the index ahead of the media data, a player can start before it has the whole file.
    QVERIFY2(order.indexOf("moov") < order.indexOf("mdat"), order.join(' '));

    const ClipProbe::Pictures read = probe(path);
    QCOMPARE(read.size, size);
    QVERIFY2(qAbs(read.seconds - 10) <= 1.0 / rate, QByteArray::number(read.seconds));
    QCOMPARE(read.frames.size(), 10 * rate);
    // Picture i of the file must carry 60 + i: the first reads 60, the last, 299, reads 359. A
    // lost, doubled or swapped picture breaks the match.
    for (qsizetype i = 0; i < read.frames.size(); ++i)
        QCOMPARE(FrameCounter::read(read.frames.at(i)), frames - 10 * rate + int(i));
    // Nothing but the clip itself may remain, so a working file would be caught here.
    QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("12-3.mp4")});
}

void TestClipWriter::soundInStepWithPictures_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<double>>("heard"); // from, until, from, until… in seconds
    QTest::addColumn<double>("onset");

    QTest::newRow("stereo, the tone in the middle") << 2 << QList<double>{0, 4} << 2.5;
    QTest::newRow("mono") << 1 << QList<double>{0, 4} << 2.5;
    // Nothing is sent from 1.7 to 2.3 s. If the gap were closed up, the tone would come about 0.6
    // s before its picture.
    QTest::newRow("the stream stopped in silence, the tone after it") << 2 << QList<double>{0, 1.7, 2.3, 4} << 2.3;
    QTest::newRow("the sound begins after the pictures") << 2 << QList<double>{2.1, 4} << 2.1;
}

// A tone that starts with a given picture: in the clip as a player reads it, the tone is there
// and starts when that picture is shown, and the sound lasts no longer than the pictures.
void TestClipWriter::soundInStepWithPictures()
{
    QFETCH(int, channels);
    QFETCH(QList<double>, heard);
    QFETCH(double, onset);

    const QSize size(320, 180);
    const int frames = 4 * rate;
    kv::ClipEncoder encoder(size, 8'000'000, rate);
    kv::SoundEncoder sound(ToneProbe::rate, channels);
    // Four seconds go into a ring of three, so the clip starts about 1 s into the recording and
    // its times are not the recording's. That is why the tone is compared with its picture and not
    // with `onset`.
    kv::PacketRing ring(3'000'000, 256 << 20);
    ring.startRecording(encoder.videoSize(), encoder.extradata());
    ring.startSound(sound.sampleRate(), sound.channels(), sound.extradata());
    for (int i = 0; i < frames; ++i)
        for (kv::EncodedPacket &packet : encoder.encode(FrameCounter::frame(size, i), ptsOf(i)))
            ring.append(std::move(packet));
    // `heard` is read in pairs, hence the step of two. All the sound is appended after all the
    // pictures, so the timestamps, not the order of arrival, must bring the two together.
    for (qsizetype i = 0; i + 1 < heard.size(); i += 2)
        hear(sound, ring, heard[i], heard[i + 1], onset);
    const kv::ReplayClip clip = ring.clip(ptsOf(frames));
    QVERIFY(!clip.sound.isEmpty());

    // Written from the ring, and written anew through a filter as for a blurred screenshot,
    // which copies the sound.
    QTemporaryDir folder;
    const QString written = folder.filePath(QStringLiteral("clip.mp4"));
    const QString rewritten = folder.filePath(QStringLiteral("blurred.mp4"));
    kv::ClipWriter::write(clip, written);
    // The first function names the areas for a picture size, the second paints over one such area.
    // The square lies low on the picture, leaving the number at the top readable for the search
    // below.
    const kv::FrameFilter filter{[](QSize) { return QList<QRect>{QRect(0, 100, 64, 64)}; },
                                 [](QImage &part) { part.fill(Qt::black); }};
    kv::ClipRewriter::rewrite(written, rewritten, filter);
    for (const QString &path : {written, rewritten}) {
        const ClipProbe::Pictures pictures = probe(path);
        QVERIFY2(qAbs(pictures.seconds - 3) <= 1.0 / rate, QByteArray::number(pictures.seconds));
        // Looks for the picture by its number: an onset of 2.5 s is picture 75. Rounding is needed
        // because a product such as 2.3 * 30 need not be exact in floating point.
        const qsizetype shown = std::find_if(pictures.frames.begin(), pictures.frames.end(),
                                             [&](const QImage &frame) {
                                                 return FrameCounter::read(frame) == int(std::lround(onset * rate));
                                             })
                                - pictures.frames.begin();
        QVERIFY(shown < pictures.frames.size());
        // If ffprobe lists fewer times than there are pictures, -1 stands in and the comparison
        // with the tone fails.
        const double pictureTime = ClipProbe::pictureTimes(path).value(shown, -1);

        const ToneProbe::Sound read = ToneProbe::read(path);
        QVERIFY(read.present);
        const double soundTime = ToneProbe::onsetSeconds(read);
        // 40 ms is a little more than one picture's 33 ms.
        QVERIFY2(qAbs(soundTime - pictureTime) <= 0.040,
                 qPrintable(QStringLiteral("%3: tone at %1 s, its picture at %2 s").arg(soundTime).arg(pictureTime).arg(path)));
        // Measured 0.1 s after the onset, well inside the tone and clear of its edge.
        QCOMPARE(ToneProbe::peakFrequency(read, soundTime + 0.1), 440.0);
        const double soundEnd = read.startSeconds + double(read.samples.size()) / ToneProbe::rate;
        QVERIFY2(soundEnd <= 3 + 1.0 / rate, QByteArray::number(soundEnd));
    }
}

void TestClipWriter::picturesKeepTheirColours_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QColor>("background");

    // Backgrounds lean heavily to one channel, so red and blue swapped in a conversion would be
    // off by 180, far beyond the tolerance.
    QTest::newRow("RGB32 red") << QImage::Format_RGB32 << QColor(210, 30, 30);
    QTest::newRow("RGB32 blue") << QImage::Format_RGB32 << QColor(30, 30, 210);
    QTest::newRow("ARGB32 green") << QImage::Format_ARGB32 << QColor(30, 200, 30);
    QTest::newRow("premultiplied red") << QImage::Format_ARGB32_Premultiplied << QColor(210, 30, 30);
    QTest::newRow("RGB888 blue") << QImage::Format_RGB888 << QColor(30, 30, 210);
}

void TestClipWriter::picturesKeepTheirColours()
{
    QFETCH(QImage::Format, format);
    QFETCH(QColor, background);

    const QSize size(320, 180);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    kv::ClipWriter::write(record(size, 10, 10'000'000, format, background), path);
    const ClipProbe::Pictures read = probe(path);
    QCOMPARE(read.frames.size(), 10);
    // Halfway across and three quarters down, on plain background away from the number.
    const QColor seen = read.frames.constLast().pixelColor(size.width() / 2, size.height() * 3 / 4);
    // Lossy encoding and the colour conversion shift values slightly, so each channel may differ
    // by up to 15.
    QVERIFY2(qAbs(seen.red() - background.red()) < 16 && qAbs(seen.green() - background.green()) < 16
                 && qAbs(seen.blue() - background.blue()) < 16,
             qPrintable(seen.name()));
    QCOMPARE(FrameCounter::read(read.frames.constLast()), 9);
}

void TestClipWriter::oddSizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("video");

    // Sides are rounded down to an even number but never below 2: 321 becomes 320, while 1 becomes
    // 2.
    QTest::newRow("odd width and height") << QSize(321, 181) << QSize(320, 180);
    QTest::newRow("odd height") << QSize(320, 181) << QSize(320, 180);
    QTest::newRow("a single column") << QSize(1, 40) << QSize(2, 40);
    QTest::newRow("a single pixel") << QSize(1, 1) << QSize(2, 2);
}

void TestClipWriter::oddSizes()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, video);

    const kv::ReplayClip clip = record(picture, 3, 10'000'000);
    QCOMPARE(clip.size, video);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    kv::ClipWriter::write(clip, path);
    const ClipProbe::Pictures read = probe(path);
    QCOMPARE(read.size, video);
    QCOMPARE(read.frames.size(), 3);
    // The one-pixel-wide pictures have no room for a readable number; for them size and count are
    // the whole check.
    if (picture.width() >= 18 * 4)
        QCOMPARE(FrameCounter::read(read.frames.constLast()), 2);
}

void TestClipWriter::otherSizesAreFitted_data()
{
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("later");

    QTest::newRow("twice as large") << QSize(320, 180) << QSize(640, 360);
    // Halved to 320x100, which leaves 40 rows above and 40 below.
    QTest::newRow("wider: bars above and below") << QSize(320, 180) << QSize(640, 200);
    // Scaled by 0.6 to 180x180, which leaves 70 columns on either side.
    QTest::newRow("taller: bars left and right") << QSize(320, 180) << QSize(300, 300);
    QTest::newRow("smaller and odd") << QSize(320, 180) << QSize(161, 91);
}

// One encoder for the whole recording: a picture of another size than the first is scaled into
// the video's size and centred on black; its own picture and number stay readable.
void TestClipWriter::otherSizesAreFitted()
{
    QFETCH(QSize, first);
    QFETCH(QSize, later);

    const QColor background(210, 30, 30);
    kv::ClipEncoder encoder(first, 8'000'000, rate);
    kv::PacketRing ring(10'000'000, 256 << 20);
    ring.startRecording(encoder.videoSize(), encoder.extradata());
    // Pictures 0 to 9 have the first size and 10 to 19 the later one, with the encoder and the
    // ring's recording kept throughout.
    for (int i = 0; i < 20; ++i)
        for (kv::EncodedPacket &packet : encoder.encode(FrameCounter::frame(i < 10 ? first : later, i, background), ptsOf(i)))
            ring.append(std::move(packet));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    kv::ClipWriter::write(ring.clip(ptsOf(20)), path);

    const ClipProbe::Pictures read = probe(path);
    QCOMPARE(read.size, first);
    QCOMPARE(read.frames.size(), 20);
    // The number was drawn at the picture's own size and scaled with it, so reading needs that
    // size to find it.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(FrameCounter::readFitted(read.frames.at(i), i < 10 ? first : later), i);
    const QImage &fittedFrame = read.frames.constLast();
    const QRect area = FrameCounter::fitted(later, first);
    const auto near = [](QColor seen, QColor expected) {
        return qAbs(seen.red() - expected.red()) < 24 && qAbs(seen.green() - expected.green()) < 24
               && qAbs(seen.blue() - expected.blue()) < 24;
    };
    const QColor middle = fittedFrame.pixelColor(area.center().x(), area.top() + area.height() * 3 / 4);
    QVERIFY2(near(middle, background), qPrintable(middle.name()));
    // Points 4 pixels outside the fitted picture, clear of the soft edge that scaling and encoding
    // leave. One beyond the frame means no bar wide enough on that side and is passed over; for
    // the picture twice as large both are.
    const QList<QPoint> outside{{area.left() - 4, area.center().y()}, {area.center().x(), area.top() - 4}};
    for (const QPoint &border : outside) {
        if (!fittedFrame.rect().contains(border))
            continue;
        QVERIFY2(near(fittedFrame.pixelColor(border), Qt::black), qPrintable(fittedFrame.pixelColor(border).name()));
    }
}

// Written anew, the clip shows the same pictures at the same times, for the same length, each
// as the filter left it, and none of the pictures before its start.
void TestClipWriter::rewrittenThroughAFilter()
{
    const QSize size(320, 180);
    const int frames = 12 * rate;
    QTemporaryDir folder;
    const QString original = folder.filePath(QStringLiteral("12-3.mp4"));
    const QString rewritten = folder.filePath(QStringLiteral("12-3 blurred.mp4"));
    kv::ClipWriter::write(record(size, frames, 10'000'000), original);
    const QRect covered(100, 80, 60, 40);
    // Counts the areas painted. With one area to a picture it must reach exactly 300, so pictures
    // encoded ahead of the clip's start must not reach the filter.
    int filtered = 0;
    QSize asked;
    const kv::FrameFilter filter{[&](QSize picture) {
                                     asked = picture;
                                     return QList<QRect>{covered};
                                 },
                                 [&](QImage &part) {
                                     // A failed comparison leaves only this lambda, before the
                                     // count goes up, so the total checked below falls short as
                                     // well.
                                     QCOMPARE(part.size(), covered.size());
                                     part.fill(Qt::white);
                                     ++filtered;
                                 }};
    kv::ClipRewriter::rewrite(original, rewritten, filter);
    QCOMPARE(asked, size);

    const ClipProbe::Pictures read = probe(rewritten);
    QCOMPARE(read.size, size);
    QVERIFY2(qAbs(read.seconds - 10) <= 1.0 / rate, QByteArray::number(read.seconds));
    QCOMPARE(filtered, 10 * rate);
    QCOMPARE(read.frames.size(), 10 * rate);
    for (qsizetype i = 0; i < read.frames.size(); ++i) {
        QCOMPARE(FrameCounter::read(read.frames.at(i)), frames - 10 * rate + int(i));
        const QImage &frame = read.frames.at(i);
        // Opposite corners of the area show that it is covered in full; 230 rather than 255 allows
        // for lossy encoding.
        QVERIFY(qGray(frame.pixel(covered.topLeft())) > 230 && qGray(frame.pixel(covered.bottomRight())) > 230);
        // Three pixels outside the corner the background must remain: its grey is about 54, far
        // from white.
        QVERIFY(qGray(frame.pixel(covered.topLeft() - QPoint(3, 3))) < 150);
    }
    QCOMPARE(entries(folder.path()), (QStringList{QStringLiteral("12-3 blurred.mp4"), QStringLiteral("12-3.mp4")}));
}

void TestClipWriter::rewriteFailuresLeaveNothing()
{
    QTemporaryDir folder;
    const QString notAClip = folder.filePath(QStringLiteral("12-3.png"));
    QFile file(notAClip);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a clip") == 10);
    // Closed so that the bytes are on disk before the rewriter opens the file.
    file.close();
    for (const QString &from : {folder.filePath(QStringLiteral("gone.mp4")), notAClip}) {
        QString thrown;
        try {
            kv::ClipRewriter::rewrite(from, folder.filePath(QStringLiteral("12-3.mp4")),
                                      {[](QSize) { return QList<QRect>(); }, [](QImage &) {}});
        } catch (const kv::Failure &failure) {
            thrown = failure.message();
        }
        // Just the beginning is compared, as the two causes give different endings. If nothing is
        // thrown the text stays empty and fails here too.
        QVERIFY2(thrown.startsWith(QStringLiteral("Клип не записан: ")), qPrintable(thrown));
        QCOMPARE(entries(folder.path()), QStringList{QStringLiteral("12-3.png")});
    }
}

void TestClipWriter::failuresLeaveNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("emptyClip");
    // In bytes; 0 leaves the process's limit as it is.
    QTest::addColumn<int>("fileSizeLimit");
    QTest::addColumn<QString>("message");

    QTest::newRow("the name is taken") << QStringLiteral("12-3.mp4") << true << false << 0
                                       << QStringLiteral("Клип не записан: File exists");
    QTest::newRow("the folder is missing") << QStringLiteral("gone/12-3.mp4") << false << false << 0
                                           << QStringLiteral("Клип не записан: No such file or directory");
    // Two seconds of video need more than 4000 bytes, so the write fails partway, with part of the
    // file already written.
    QTest::newRow("the disk fills up") << QStringLiteral("12-3.mp4") << false << false << 4000
                                       << QStringLiteral("Клип не записан: File too large");
    QTest::newRow("nothing recorded yet") << QStringLiteral("12-3.mp4") << false << true << 0
                                          << QStringLiteral("Клип не записан: в буфере нет ни одного кадра");
}

void TestClipWriter::failuresLeaveNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, existing);
    QFETCH(bool, emptyClip);
    QFETCH(int, fileSizeLimit);
    QFETCH(QString, message);

    const kv::ReplayClip clip = emptyClip ? kv::ReplayClip() : record(QSize(320, 180), 2 * rate, 10'000'000);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    const QByteArray before = QByteArrayLiteral("a clip saved earlier");
    if (existing) {
        // The block closes the file, so its bytes are written out before the folder is listed and
        // the clip is tried.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const QStringList entriesBefore = entries(folder.path());

    QString thrown;
    try {
        // Lives only inside the try block: the limit is restored before the handler runs and
        // before the checks below, whether or not the write throws.
        const FileSizeLimit limit{rlim_t(fileSizeLimit)};
        kv::ClipWriter::write(clip, path);
    } catch (const kv::Failure &failure) {
        thrown = failure.message();
    }
    QCOMPARE(thrown, message);
    // For the missing folder this also shows that the writer did not create it.
    QCOMPARE(entries(folder.path()), entriesBefore);
    QFile file(path);
    // A taken name must keep its old bytes: the same list of entries would not reveal a file
    // overwritten in place.
    if (existing) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

QTEST_GUILESS_MAIN(TestClipWriter)
#include "tst_clipwriter.moc"
