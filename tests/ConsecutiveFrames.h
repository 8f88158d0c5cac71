#pragma once

// A frame source recording the counting window: every picture it hands out must be the next
// number, at the window's size.

#include "replay/FrameSource.h"

#include "FrameCounter.h"

#include <QElapsedTimer>
#include <QSize>
#include <QtTest>

#include <chrono>

// Reads for `span`; fails the test at the first picture out of order or of another size than
// `size`. `frames`, when given, gets how many were read.
inline void readConsecutive(kv::FrameSource &source, QSize size, std::chrono::milliseconds span, int *frames = nullptr)
{
    using namespace std::chrono_literals;
    QElapsedTimer clock;
    // A window just shown draws whenever the window manager shows it, not to its clock.
    clock.start();
    while (clock.elapsed() < 500)
        source.next(100ms);
    clock.restart();
    int previous = -1;
    int read = 0;
    while (clock.elapsed() < span.count()) {
        const QImage image = source.next(1s);
        QVERIFY2(!image.isNull(), "no picture from a window drawing 30 times a second");
        QCOMPARE(image.size(), size);
        const int number = FrameCounter::read(image);
        QVERIFY(number >= 0);
        if (previous >= 0)
            QCOMPARE(number, previous + 1);
        previous = number;
        ++read;
    }
    if (frames)
        *frames = read;
}
