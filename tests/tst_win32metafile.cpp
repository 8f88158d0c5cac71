#include "base/Failure.h"
#include "picture/LoadBudget.h"
#include "picture/Win32MetafilePicture.h"

#include "MetafileCorpus.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <functional>

// Metafiles as GDI draws them in the Windows build: at the size the Linux build gives them,
// with their text, transparent where they draw nothing, and refused with the Linux build's
// messages when malformed or over the budget, before GDI sees a byte. GDI's pixels are not
// libwmf's: the checks count pixels of a colour in a box, never compare bytes.

namespace {

using corpus::with16;
using corpus::with32;

struct Box {
    QRect area;
    // Pixels of the text's colour the box must hold at least.
    int textPixels;
    std::function<bool(QColor)> isText;
};

bool dark(QColor c)
{
    return c.red() < 80 && c.green() < 80 && c.blue() < 80;
}

bool darkGreen(QColor c)
{
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40 && c.green() < 200;
}

QImage drawnOver(const kv::Picture &picture, const QSize &area, QColor background)
{
    QImage canvas(area, QImage::Format_ARGB32);
    canvas.fill(background);
    QPainter painter(&canvas);
    picture.draw(painter, canvas.rect());
    painter.end();
    return canvas;
}

int countIn(const QImage &image, const QRect &box, const std::function<bool(QColor)> &wanted)
{
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += wanted(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

QString failureOf(const QByteArray &data, const kv::LoadBudget &budget)
{
    try {
        kv::Win32MetafilePicture picture(data, budget);
        return QStringLiteral("(loaded %1x%2)").arg(picture.size().width()).arg(picture.size().height());
    } catch (const kv::Failure &failure) {
        return failure.message();
    }
}

} // namespace

class TestWin32Metafile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Boxes in the picture's own pixels: shapes-text.emf writes "Hi" in the default black font
    // at 30,40 over its green ellipse; shapes-text.wmf "Bug!" in dark green Arial at 10,10 of
    // its 200 x 100 window.
    void drawnWithText_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("withoutText");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("textBox");
        QTest::addColumn<bool>("darkGreenText");
        QTest::addColumn<QPoint>("empty");

        const QByteArray emf = corpus::metafile("shapes-text.emf");
        const QByteArray wmf = corpus::metafile("shapes-text.wmf");
        const QByteArray wmfWithoutText = with16(wmf, corpus::wmf::textCharacters, 0);
        QTest::newRow("emf") << emf << with32(emf, corpus::emf::textCharacters, 0) << QSize(199, 99)
                             << QRect(30, 40, 22, 18) << false << QPoint(185, 90);
        QTest::newRow("wmf in points") << wmf << wmfWithoutText << QSize(266, 133) << QRect(12, 12, 50, 26) << true
                                       << QPoint(250, 20);
        QTest::newRow("wmf cut before its end record")
            << wmf.left(corpus::wmf::endRecord) << wmfWithoutText.left(corpus::wmf::endRecord) << QSize(266, 133)
            << QRect(12, 12, 50, 26) << true << QPoint(250, 20);
    }

    void drawnWithText()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, withoutText);
        QFETCH(QSize, size);
        QFETCH(QRect, textBox);
        QFETCH(bool, darkGreenText);
        QFETCH(QPoint, empty);
        const kv::Win32MetafilePicture picture(data);
        QCOMPARE(picture.size(), size);
        QVERIFY(picture.leavesTransparent());

        const QImage onWhite = drawnOver(picture, size, Qt::white);
        const auto isText = darkGreenText ? darkGreen : dark;
        const int text = countIn(onWhite, textBox, isText);
        QVERIFY2(text >= 20, qPrintable(QStringLiteral("%1 text pixels in the text's box").arg(text)));
        // The pixels counted are the text's, not the shapes' about it.
        const kv::Win32MetafilePicture shapesOnly(withoutText);
        const int left = countIn(drawnOver(shapesOnly, size, Qt::white), textBox, isText);
        QVERIFY2(left < text / 4, qPrintable(QStringLiteral("%1 of the %2 pixels without the text").arg(left).arg(text)));
        // What the drawing leaves alone shows what is under it.
        QCOMPARE(onWhite.pixelColor(empty), QColor(Qt::white));
        QCOMPARE(drawnOver(picture, size, Qt::red).pixelColor(empty), QColor(Qt::red));
    }

    // The placeable red and blue halves fill any area, proportions not kept: the probes of
    // tst_picture's drawFillsTarget, eight pixels from the middle and two in from the edges, and
    // one unit of the picture more at the right and bottom, where GDI ends a rectangle drawn
    // without a pen (libwmf draws it to the edge).
    void fillsTarget()
    {
        const kv::Win32MetafilePicture picture(corpus::metafile("placeable.wmf"));
        QCOMPARE(picture.size(), QSize(200, 100));
        for (const QSize area : {QSize(256, 240), QSize(100, 300), QSize(200, 100)}) {
            const QImage canvas = drawnOver(picture, area, Qt::green);
            const int w = area.width(), h = area.height();
            const int right = 2 + (w + 199) / 200, bottom = 2 + (h + 99) / 100;
            const struct {
                QPoint at;
                QColor colour;
            } probes[] = {
                {{2, 2}, Qt::red},          {{2, h - bottom}, Qt::red},          {{w / 2 - 8, h / 2}, Qt::red},
                {{w - right, 2}, Qt::blue}, {{w - right, h - bottom}, Qt::blue}, {{w / 2 + 8, h / 2}, Qt::blue},
            };
            for (const auto &probe : probes)
                QVERIFY2(canvas.pixelColor(probe.at) == probe.colour,
                         qPrintable(QStringLiteral("%1x%2 at %3,%4: %5").arg(w).arg(h).arg(probe.at.x())
                                        .arg(probe.at.y()).arg(canvas.pixelColor(probe.at).name())));
        }
    }

    // Refused before GDI plays them; files that GDI, trusting them, would read or write past
    // its buffers for are among them.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("records");
        QTest::addColumn<int>("millis");
        QTest::addColumn<QString>("message");

        namespace e = corpus::emf;
        namespace w = corpus::wmf;
        const QByteArray emf = corpus::metafile("shapes-text.emf");
        const QByteArray wmf = corpus::metafile("shapes-text.wmf");
        const QString invalid = QStringLiteral("Metafile is not valid");
        QTest::newRow("wmf of text") << QByteArray(100, 'x') << qint64(50000) << 1500 << invalid;
        QTest::newRow("emf cut") << emf.left(emf.size() - 30) << qint64(50000) << 1500 << "Stream read error";
        QTest::newRow("emf brush in a slot past the table") << with32(emf, e::brushSlot, 5000) << qint64(50000)
                                                            << 1500 << invalid;
        QTest::newRow("emf text past its record") << with32(emf, e::textCharacters, 0x40000000) << qint64(50000)
                                                  << 1500 << invalid;
        QTest::newRow("wmf selecting past the table") << with16(wmf, w::selectedFont, 60000) << qint64(50000) << 1500
                                                      << invalid;
        QTest::newRow("wmf polyline past its record") << with16(wmf, w::polylinePoints, 30000) << qint64(50000)
                                                      << 1500 << invalid;
        QTest::newRow("emf past the record budget") << emf << qint64(6) << 1500
                                                    << "Picture too large (more than 6 records)";
        QTest::newRow("wmf past the record budget") << wmf << qint64(12) << 1500
                                                    << "Picture too large (more than 12 records)";
        QTest::newRow("emf with the time up") << emf << qint64(50000) << 0 << "Picture too large";
        QTest::newRow("wmf with the time up") << wmf << qint64(50000) << 0 << "Picture too large";
        QTest::newRow("emf of 70000 x 70000") << with32(with32(emf, 16, 70000), 20, 70000) << qint64(50000) << 1500
                                              << "Picture too large (70000x70000)";
        QTest::newRow("placeable wmf of 16384 x 16384")
            << with16(with16(with16(corpus::metafile("placeable.wmf"), 10, 16384), 12, 16384), 14, 96)
            << qint64(50000) << 1500 << "Picture too large (16384x16384)";
    }

    void refused()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, records);
        QFETCH(int, millis);
        QFETCH(QString, message);
        kv::LoadBudget budget = kv::LoadBudget::picker();
        budget.metafileRecords = records;
        budget.metafileMillis = millis;
        QCOMPARE(failureOf(data, budget), message);
    }

    // A stop raised by whoever no longer wants the picture ends its load as one out of time.
    void stopRefuses()
    {
        auto stop = std::make_shared<std::atomic<bool>>(true);
        kv::LoadBudget budget = kv::LoadBudget::preview();
        budget.stop = stop;
        QCOMPARE(failureOf(corpus::metafile("shapes-text.emf"), budget), QStringLiteral("Picture too large"));
    }
};

QTEST_MAIN(TestWin32Metafile)
#include "tst_win32metafile.moc"
