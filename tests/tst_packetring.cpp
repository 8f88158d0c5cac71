/*
 * Feeds kv::PacketRing made-up picture and sound packets at fixed times and checks what it keeps
 * and what a clip taken from it holds. Patterns of letters become packets appended after
 * startRecording(); clip() is then asked at a chosen moment and its answer compared with figures
 * worked out by hand. Times are in microseconds and no encoder takes part, so a packet's bytes
 * serve just as a weight and a tag. A clip may begin with packets earlier than its startMicros,
 * because decoding has to begin at a key frame.
 */
#include "replay/PacketRing.h"

#include <QtTest>

namespace {

// With the default 100 bytes a packet, ten pictures last one second and weigh 1000 bytes, so the
// expected figures in the rows can be read as counts of packets.
constexpr std::int64_t step = 100'000; // a picture every tenth of a second

// One packet per letter, `step` apart: K a key frame, p any other picture.
void feed(kv::PacketRing &ring, const QString &pattern, qsizetype bytes = 100, std::int64_t from = 0)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        kv::EncodedPacket packet;
        // The fill letter follows the packet's place in this call, a for the first and e for the
        // fifth, so a test can tell later whose bytes it holds. It repeats after 26 packets and
        // restarts with each call.
        packet.data = QByteArray(bytes, char('a' + i % 26));
        packet.pts = packet.dts = from + i * step;
        packet.key = pattern.at(i) == u'K';
        ring.append(std::move(packet));
    }
}

constexpr std::int64_t soundStep = 50'000;

// Packets of sound, each `soundStep` long, from `from` up to `until`.
void feedSound(kv::PacketRing &ring, std::int64_t from, std::int64_t until, qsizetype bytes)
{
    // `until` itself is not fed: 0 to 3'500'000 gives 70 packets, the last one starting at
    // 3'450'000 and ending exactly at `until`.
    for (std::int64_t pts = from; pts < until; pts += soundStep) {
        kv::EncodedPacket packet;
        packet.data = QByteArray(bytes, 's');
        packet.pts = packet.dts = pts;
        packet.duration = soundStep;
        packet.key = true;
        ring.appendSound(std::move(packet));
    }
}

// A group is one key frame and the pictures that depend on it: groups(2, 5) is KppppKpppp.
// `length` counts the key frame, so it must be at least 1.
QString groups(int count, int length)
{
    QString pattern;
    for (int i = 0; i < count; ++i)
        pattern += u'K' + QString(length - 1, u'p');
    return pattern;
}

} // namespace

// Qt Test runs a test function once for each row of the _data function named after it. Every run
// makes its own ring, so no row depends on another.
class TestPacketRing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bounds_data();
    void bounds();
    void soundKeepsToTheBounds_data();
    void soundKeepsToTheBounds();
    void blankClip_data();
    void blankClip();
    void newRecordingStartsAfresh();
    void clipOutlivesDroppedPackets();
    void emptyRing();
};

// heldBytes is what the ring keeps and clipPackets what the clip takes from it. They are given
// apart because the ring may still hold a group that the clip no longer needs.
void TestPacketRing::bounds_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qint64>("lengthMicros");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("askedAt");
    QTest::addColumn<qint64>("firstPacket");
    QTest::addColumn<int>("clipPackets");
    QTest::addColumn<qint64>("heldBytes");
    QTest::addColumn<qint64>("clipStart");
    QTest::addColumn<qint64>("clipEnd");

    // Thirty-five pictures, 3500 bytes in all, with key frames at 0.0, 1.0, 2.0 and 3.0 s.
    const QString seconds = groups(3, 10) + QStringLiteral("Kpppp"); // 0.0 .. 3.4 s
    // Far above what a row feeds, so that the time bound alone decides what is dropped.
    const qint64 plenty = 1 << 30;
    // Asked at 3.5 s for 1.6 s: the clip starts at 1.9 s, in the group from 1.0 s.
    QTest::newRow("time: the group before the start is kept")
        << seconds << qint64(1'600'000) << plenty << qint64(3'500'000) << qint64(1'000'000) << 25 << qint64(2500)
        << qint64(1'900'000) << qint64(3'500'000);
    // The clip needs nothing before 2.0 s and takes 15 packets, yet 25 are held: when the newest
    // picture came at 3.4 s, 1.5 s back was still inside the group from 1.0 s.
    QTest::newRow("time: a key frame exactly at the start")
        << seconds << qint64(1'500'000) << plenty << qint64(3'500'000) << qint64(2'000'000) << 15 << qint64(2500)
        << qint64(2'000'000) << qint64(3'500'000);
    // The start at 3.3 s falls inside the last group, so its five pictures are all taken though
    // just 0.2 s is asked for.
    QTest::newRow("time: shorter than a group")
        << seconds << qint64(200'000) << plenty << qint64(3'500'000) << qint64(3'000'000) << 5 << qint64(500)
        << qint64(3'300'000) << qint64(3'500'000);
    // The start cannot lie before the first picture held, so the clip is 3.5 s long and not 60 s.
    QTest::newRow("time: longer than everything")
        << seconds << qint64(60'000'000) << plenty << qint64(3'500'000) << qint64(0) << 35 << qint64(3500) << qint64(0)
        << qint64(3'500'000);
    // The window has not drawn since 3.4 s: its last picture fills the clip up to the asking.
    QTest::newRow("time: asked long after the newest picture")
        << seconds << qint64(1'500'000) << plenty << qint64(6'000'000) << qint64(3'000'000) << 5 << qint64(2500)
        << qint64(4'500'000) << qint64(6'000'000);
    // The newest picture gets a thirtieth of a second on screen: the clip ends at 3'400'000 +
    // 33'333, and its start moves by the same amount to keep the length at 1.5 s.
    QTest::newRow("time: asked as the newest picture came, which is still shown")
        << seconds << qint64(1'500'000) << plenty << qint64(3'400'000) << qint64(1'000'000) << 25 << qint64(2500)
        << qint64(1'933'333) << qint64(3'433'333);
    // The cap is passed at 1600 bytes, first by the picture of 1.5 s and again by that of 2.5 s,
    // and each time the oldest group of ten goes. The ring ends with exactly 1500, which the cap
    // allows.
    QTest::newRow("bytes: whole groups dropped until under the cap")
        << seconds << qint64(60'000'000) << qint64(1500) << qint64(3'500'000) << qint64(2'000'000) << 15
        << qint64(1500) << qint64(2'000'000) << qint64(3'500'000);
    // The last picture brings the ring to 2500 bytes, one over, and the ten pictures from 1.0 s go
    // together, since those left without their key frame could not be decoded.
    QTest::newRow("bytes: one byte over drops a whole group")
        << seconds << qint64(60'000'000) << qint64(2499) << qint64(3'500'000) << qint64(2'000'000) << 15
        << qint64(1500) << qint64(2'000'000) << qint64(3'500'000);
    // A group that alone is over the cap goes, and its later pictures cannot be decoded.
    QTest::newRow("bytes: one group over the cap")
        << QStringLiteral("Kppppppppppppppppppp") + QStringLiteral("Kpp") << qint64(60'000'000) << qint64(1500)
        << qint64(2'300'000) << qint64(2'000'000) << 3 << qint64(300) << qint64(2'000'000) << qint64(2'300'000);
    // The first three pictures have no key frame to build on, so they count neither in the clip
    // nor in heldBytes.
    QTest::newRow("pictures before the first key frame are refused")
        << QStringLiteral("pppKpp") << qint64(60'000'000) << plenty << qint64(600'000) << qint64(300'000) << 3
        << qint64(300) << qint64(300'000) << qint64(600'000);
    // Each picture is a group of its own. The clip starts at 0.65 s with the picture of 0.6 s on
    // screen, while the ring also keeps that of 0.5 s, because 0.35 s before the newest picture is
    // 0.55 s.
    QTest::newRow("every picture a key frame")
        << QStringLiteral("KKKKKKKKKK") << qint64(350'000) << plenty << qint64(1'000'000) << qint64(600'000) << 4
        << qint64(500) << qint64(650'000) << qint64(1'000'000);
}

void TestPacketRing::bounds()
{
    QFETCH(QString, pattern);
    QFETCH(qint64, lengthMicros);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, askedAt);
    QFETCH(qint64, firstPacket);
    QFETCH(int, clipPackets);
    QFETCH(qint64, heldBytes);
    QFETCH(qint64, clipStart);
    QFETCH(qint64, clipEnd);

    kv::PacketRing ring(lengthMicros, maxBytes);
    ring.startRecording(QSize(64, 48), QByteArrayLiteral("sps-pps"));
    feed(ring, pattern);
    const kv::ReplayClip clip = ring.clip(askedAt);
    // Compared first because a failed QCOMPARE leaves the function: constFirst() and constLast()
    // below need a list that is not empty.
    QCOMPARE(clip.packets.size(), clipPackets);
    QVERIFY(clip.packets.constFirst()->key);
    QCOMPARE(clip.packets.constFirst()->pts, firstPacket);
    // Whatever the bounds drop comes off the old end; the newest picture fed is in the clip in
    // every row.
    QCOMPARE(clip.packets.constLast()->pts, (pattern.size() - 1) * step);
    QCOMPARE(ring.heldBytes(), heldBytes);
    QVERIFY(ring.heldBytes() <= maxBytes);
    for (qsizetype i = 1; i < clip.packets.size(); ++i)
        QVERIFY(clip.packets.at(i)->pts > clip.packets.at(i - 1)->pts);
    QCOMPARE(clip.startMicros, clipStart);
    QCOMPARE(clip.endMicros, clipEnd);
    QCOMPARE(clip.durationMicros(), clipEnd - clipStart);
    // The time held is the length of the clip that would be taken at that moment, not the span of
    // the packets kept, which can begin earlier.
    QCOMPARE(ring.heldMicros(askedAt), clipEnd - clipStart);
}

void TestPacketRing::soundKeepsToTheBounds_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qint64>("lengthMicros");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("soundUntil"); // from 0
    QTest::addColumn<int>("soundBytes");
    QTest::addColumn<qint64>("askedAt");
    QTest::addColumn<qint64>("firstPicture"); // -1: no clip
    QTest::addColumn<qint64>("firstSound");
    QTest::addColumn<qint64>("lastSound");
    QTest::addColumn<qint64>("heldBytes");

    const QString seconds = groups(3, 10) + QStringLiteral("Kpppp"); // 0.0 .. 3.4 s
    const qint64 plenty = 1 << 30;
    // Held from the group at 1.0 s; the clip from 1.9 s to 3.5 s.
    QTest::newRow("time: no sound from before the first group")
        << seconds << qint64(1'600'000) << plenty << qint64(3'500'000) << 10 << qint64(3'500'000) << qint64(1'000'000)
        << qint64(1'900'000) << qint64(3'450'000) << qint64(2500 + 50 * 10);
    // The clip ends at 3.4 s and a thirtieth; the sound's last packet ends before that.
    QTest::newRow("time: no sound beyond the clip's end")
        << seconds << qint64(1'600'000) << plenty << qint64(3'500'000) << 10 << qint64(3'400'000) << qint64(1'000'000)
        << qint64(1'850'000) << qint64(3'350'000) << qint64(2500 + 50 * 10);
    // 3000 of pictures and 1200 of sound: the first group goes, and the sound of its second.
    QTest::newRow("bytes: the sound counts")
        << groups(3, 10) << qint64(60'000'000) << qint64(3500) << qint64(3'000'000) << 20 << qint64(3'000'000)
        << qint64(1'000'000) << qint64(1'000'000) << qint64(2'950'000) << qint64(2000 + 40 * 20);
    // With no groups to follow, sound is dropped by the packet: 25 packets of 20 bytes fill the
    // cap of 500 exactly. Sound alone makes no clip.
    QTest::newRow("bytes: sound without pictures keeps to them")
        << QString() << qint64(60'000'000) << qint64(500) << qint64(3'000'000) << 20 << qint64(3'000'000) << qint64(-1)
        << qint64(-1) << qint64(-1) << qint64(500);
    // Twenty-one packets span exactly 1.0 s from the start of the first to the start of the last.
    QTest::newRow("time: sound without pictures keeps to it")
        << QString() << qint64(1'000'000) << plenty << qint64(3'000'000) << 20 << qint64(3'000'000) << qint64(-1)
        << qint64(-1) << qint64(-1) << qint64(21 * 20);
}

void TestPacketRing::soundKeepsToTheBounds()
{
    QFETCH(QString, pattern);
    QFETCH(qint64, lengthMicros);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, soundUntil);
    QFETCH(int, soundBytes);
    QFETCH(qint64, askedAt);
    QFETCH(qint64, firstPicture);
    QFETCH(qint64, firstSound);
    QFETCH(qint64, lastSound);
    QFETCH(qint64, heldBytes);

    kv::PacketRing ring(lengthMicros, maxBytes);
    ring.startRecording(QSize(64, 48), QByteArrayLiteral("sps-pps"));
    ring.startSound(48'000, 2, QByteArrayLiteral("asc"));
    feed(ring, pattern);
    feedSound(ring, 0, soundUntil, soundBytes);
    QCOMPARE(ring.heldBytes(), heldBytes);
    const kv::ReplayClip clip = ring.clip(askedAt);
    // Rows without pictures end here, since the lists read below would be empty.
    if (firstPicture < 0) {
        QVERIFY(clip.isEmpty());
        QVERIFY(clip.sound.isEmpty());
        return;
    }
    QCOMPARE(clip.packets.constFirst()->pts, firstPicture);
    QCOMPARE(clip.sound.sampleRate, 48'000);
    QCOMPARE(clip.sound.extradata, QByteArrayLiteral("asc"));
    QCOMPARE(clip.sound.packets.constFirst()->pts, firstSound);
    QCOMPARE(clip.sound.packets.constLast()->pts, lastSound);
    // The count shows that no packet is missing in between: from 1'900'000 to 3'450'000 it is 31
    // steps and one more, 32 packets.
    QCOMPARE(clip.sound.packets.size(), (lastSound - firstSound) / soundStep + 1);
}

void TestPacketRing::blankClip_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("lengthMicros");
    QTest::addColumn<bool>("blank");

    // Three groups of ten pictures, 0.0 .. 2.9 s, asked for at 3.0 s; '#' is a picture that
    // shows something. With 1.55 s the clip starts at 1.45 s, in the group from 1.0 s, with the
    // picture of 1.4 s on screen.
    const QString none(30, u'.');
    // Takes places in the pattern, 0 to 29, and marks them in a copy, so that `none` stays blank
    // for the other rows.
    const auto shownAt = [&none](std::initializer_list<int> pictures) {
        QString shown = none;
        for (int picture : pictures)
            shown[picture] = u'#';
        return shown;
    };
    QTest::newRow("every picture blank") << none << qint64(60'000'000) << true;
    QTest::newRow("one picture shows something") << shownAt({17}) << qint64(60'000'000) << false;
    QTest::newRow("the last picture") << shownAt({29}) << qint64(1'550'000) << false;
    QTest::newRow("the picture on screen at the start") << shownAt({14}) << qint64(1'550'000) << false;
    // The pictures of 1.0 and 1.3 s are in the clip's packets, but others have replaced them on
    // screen by 1.45 s, so they do not count as shown.
    QTest::newRow("only pictures that lead the decoder to the start") << shownAt({10, 13}) << qint64(1'550'000)
                                                                      << true;
    QTest::newRow("only pictures of a group dropped") << shownAt({2, 9}) << qint64(1'550'000) << true;
}

void TestPacketRing::blankClip()
{
    QFETCH(QString, shown);
    QFETCH(qint64, lengthMicros);
    QFETCH(bool, blank);

    kv::PacketRing ring(lengthMicros, 1 << 30);
    ring.startRecording(QSize(64, 48), QByteArrayLiteral("sps-pps"));
    const QString pattern = groups(3, 10);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // One picture at a time, so that markShowing() follows its own picture before the next one
        // arrives.
        feed(ring, pattern.mid(i, 1), 100, i * step);
        if (shown.at(i) == u'#')
            ring.markShowing(i * step);
    }
    const kv::ReplayClip clip = ring.clip(3'000'000);
    QCOMPARE(clip.durationMicros(), std::min<qint64>(lengthMicros, 3'000'000));
    QCOMPARE(clip.blank, blank);
}

void TestPacketRing::newRecordingStartsAfresh()
{
    kv::PacketRing ring(60'000'000, 1 << 30);
    ring.startRecording(QSize(64, 48), QByteArrayLiteral("small"));
    // At the times the next recording's pictures have: what this one showed is not theirs.
    feed(ring, groups(2, 5), 100, 5'000'000);
    ring.setLastFrame(QImage(64, 48, QImage::Format_RGB32));
    ring.markShowing(5'200'000);

    // Has to clear the packets, the last frame and the marks of what was shown, besides taking the
    // new size and extradata.
    ring.startRecording(QSize(128, 96), QByteArrayLiteral("large"));
    QVERIFY(ring.clip(1'000'000).isEmpty());
    QVERIFY(ring.clip(1'000'000).lastFrame.isNull());
    feed(ring, QStringLiteral("Kpp"), 100, 5'000'000);
    const kv::ReplayClip clip = ring.clip(5'300'000);
    QCOMPARE(clip.size, QSize(128, 96));
    QCOMPARE(clip.extradata, QByteArrayLiteral("large"));
    QCOMPARE(clip.packets.size(), 3);
    QCOMPARE(clip.packets.constFirst()->pts, 5'000'000);
    QCOMPARE(ring.heldBytes(), 300);
    // The new recording also has a picture at 5'200'000, so the mark set above would make this
    // false if it had survived.
    QVERIFY(clip.blank);
}

void TestPacketRing::clipOutlivesDroppedPackets()
{
    kv::PacketRing ring(500'000, 1 << 30);
    ring.startRecording(QSize(64, 48), QByteArrayLiteral("sps-pps"));
    feed(ring, groups(1, 5), 1000);
    const kv::ReplayClip taken = ring.clip(500'000);
    feed(ring, groups(4, 5), 1000, 500'000);
    // The half second before 2.5 s begins with the key frame at 2.0 s, well past the last taken
    // packet at 0.4 s, so the ring itself has moved on from the packets in `taken`.
    QVERIFY(ring.clip(2'500'000).packets.constFirst()->pts > taken.packets.constLast()->pts);
    QCOMPARE(taken.packets.size(), 5);
    // The time gives back the letter feed() used, a to e for 0.0 to 0.4 s, so this finds a packet
    // whose bytes were freed or reused while the clip still held it.
    for (const auto &packet : taken.packets)
        QCOMPARE(packet->data, QByteArray(1000, char('a' + packet->pts / step)));
}

void TestPacketRing::emptyRing()
{
    kv::PacketRing ring(10'000'000, 1 << 20);
    // Asked before any recording has started, the ring answers with an empty clip and zeros.
    QVERIFY(ring.clip(1'000'000).isEmpty());
    QCOMPARE(ring.clip(1'000'000).durationMicros(), 0);
    QCOMPARE(ring.heldMicros(1'000'000), 0);
    QCOMPARE(ring.heldBytes(), 0);
    ring.startRecording(QSize(64, 48), QByteArrayLiteral("sps-pps"));
    feed(ring, QStringLiteral("ppp"));
    QVERIFY(ring.clip(1'000'000).isEmpty());
    QCOMPARE(ring.heldBytes(), 0);
}

// No window is needed, and QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestPacketRing)
#include "tst_packetring.moc"
