/*
 * Opens the marking window over small and very large pictures and checks what its tools, keys and
 * zoom do, both in the picture it would keep and in the pixels it shows. Input is given in picture
 * coordinates, turned into widget ones by the canvas and sent as ordinary events. Results are read
 * back from the list of marks, from markedPicture() and from grabs, where device pixels have to be
 * accounted for. Each window test opens its own window, so nothing carries over between them. Two
 * tests draw with ZoomedPicture directly, without a window.
 */
#include "widgets/marking/MarkingWindow.h"
#include "widgets/marking/ZoomedPicture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <QScreen>

// The marking window driven as a tester drives it, by mouse and keyboard events, run once at
// the screen's own scale and once at twice that (QT_SCALE_FACTOR=2): what each tool leaves on
// the kept copy and on screen, and how the window is kept, cancelled and undone.

using Tool = kv::MarkCanvas::Tool;
// Lets a tool be stored in a test data column and fetched again.
Q_DECLARE_METATYPE(Tool)

namespace {

// Covers 100 to 139 across and 10 to 49 down, as a QRect's right and bottom are the last pixels
// inside it. The other tools' check points stay off it, so they have plain white behind them.
const QRect busyPatch(100, 10, 40, 40);

// White, with a fine checkerboard patch where the blur goes.
QImage knownPicture()
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Each pixel is the opposite of its direct neighbours, so averaging over even a small area
    // changes every one of them.
    for (int y = busyPatch.top(); y <= busyPatch.bottom(); ++y) {
        for (int x = busyPatch.left(); x <= busyPatch.right(); ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
    return image;
}

// Compares red, green and blue one by one, each within the slack, and ignores alpha.
bool near(const QColor &a, const QColor &b, int slack)
{
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
           && std::abs(a.blue() - b.blue()) <= slack;
}

// Rounds to a whole widget pixel, so away from zoom 1 a point can land a little off the picture
// pixel aimed at.
QPoint at(kv::MarkingWindow &window, const QPointF &picturePoint)
{
    return window.canvas()->toWidget(picturePoint).toPoint();
}

// Press at the first point, move through the others, release at the last.
void stroke(kv::MarkingWindow &window, const QList<QPointF> &points)
{
    // A single point makes a plain click, as there is nothing to move through. The list must not
    // be empty, since the first and last points are taken unchecked.
    QWidget *canvas = window.canvas();
    QTest::mousePress(canvas, Qt::LeftButton, {}, at(window, points.first()));
    for (const QPointF &p : points.mid(1))
        QTest::mouseMove(canvas, at(window, p));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(window, points.last()));
}

// One key event per character, the character as its text: how Cyrillic reaches a field.
void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // The key code is unknown and no modifier is held, so the field has only the text to go by
        // and no tool shortcut can match.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The colour expected of a mark drawn without touching the colour list.
const QColor markRed(230, 0, 0);

// A figure of /proc/self/status in bytes.
qint64 memoryFigure(const char *name)
{
    // The name has to include its colon, as in VmRSS:. The result is -1 if the file cannot be
    // opened or no line begins with the name.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The kernel gives the figures in kB: a line ending in 1234 kB is stripped to 1234 and
        // returned as 1263616.
        if (line.startsWith(name))
            return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak resident size afresh from what is resident now.
bool resetPeakMemory()
{
    // False where the file cannot be opened for writing; zoomInBoundedMemory then measures against
    // the earlier peak.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// Holds no members of its own; the window each test gets from open() is destroyed when the test
// ends.
class TestMarkingWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::MarkingWindow> open(const QImage &picture, QList<kv::Mark> marks = {})
    {
        auto window = std::make_unique<kv::MarkingWindow>(picture, std::move(marks));
        window->show();
        // Key and focus handling depend on the window being active, so the helper waits for it. A
        // failure only leaves a warning, which helps explain a later key check that fails.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the marking window did not become active");
        return window;
    }

private Q_SLOTS:
    // Each row gives the stroke, the picture pixels that must come out red and the ones that must
    // stay exactly as they were, chosen to tell the tool's shape from its neighbours'.
    void tools_data()
    {
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<QList<QPointF>>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QPoint>>("marked");
        QTest::addColumn<QList<QPoint>>("untouched");

        // Only the first and last points count, giving a frame from (20, 20) to (90, 80); the
        // point passed on the way leaves no corner. (55, 50) is its middle and must not be filled.
        QTest::newRow("rectangle") << Tool::Rectangle << QList<QPointF>{{20, 20}, {60, 50}, {90, 80}} << QString()
                                   << QList<QPoint>{{20, 50}, {55, 20}, {90, 50}, {55, 80}, {20, 20}}
                                   << QList<QPoint>{{55, 50}, {10, 10}, {95, 85}};
        // The same frame as the rectangle, but the pixels just inside its corners, such as (22,
        // 22), must stay clear.
        QTest::newRow("ellipse") << Tool::Ellipse << QList<QPointF>{{20, 20}, {90, 80}} << QString()
                                 << QList<QPoint>{{20, 50}, {55, 20}, {90, 50}, {55, 80}}
                                 << QList<QPoint>{{55, 50}, {22, 22}, {88, 78}};
        // The head is at the end of the drag: five pixels above and below the shaft are red at x =
        // 72 and clear at x = 20. Nothing may reach past the tip at 90.
        QTest::newRow("arrow") << Tool::Arrow << QList<QPointF>{{10, 100}, {70, 100}, {90, 100}} << QString()
                               << QList<QPoint>{{20, 100}, {60, 100}, {72, 95}, {72, 105}}
                               << QList<QPoint>{{20, 95}, {60, 90}, {95, 100}};
        // The line goes right and then up. (40, 80) is halfway along the straight way from the
        // first point to the last, so it stays clear only if the path itself is followed.
        QTest::newRow("free line") << Tool::FreeLine << QList<QPointF>{{20, 100}, {40, 100}, {60, 100}, {60, 70}, {60, 60}}
                                   << QString()
                                   << QList<QPoint>{{30, 100}, {50, 100}, {60, 80}, {60, 65}}
                                   << QList<QPoint>{{40, 80}, {70, 100}, {60, 50}};
        // A click is enough. The mark reaches 15 pixels from the click in all four directions but
        // not 25 to the left.
        QTest::newRow("number") << Tool::Number << QList<QPointF>{{50, 60}} << QString()
                                << QList<QPoint>{{35, 60}, {65, 60}, {50, 45}, {50, 75}}
                                << QList<QPoint>{{25, 60}, {80, 60}, {50, 90}};
        // The shapes of the letters depend on the font, so no red pixels are named here; tools()
        // counts them within the mark's bounds.
        QTest::newRow("text") << Tool::Text << QList<QPointF>{{20, 60}} << QStringLiteral("Баг тут")
                              << QList<QPoint>() << QList<QPoint>{{10, 50}, {20, 100}, {150, 110}};
        // The drag covers the checkerboard, and the points to keep lie just outside its left,
        // right and lower sides.
        QTest::newRow("blur") << Tool::Blur << QList<QPointF>{{100, 10}, {120, 30}, {140, 50}} << QString()
                              << QList<QPoint>() << QList<QPoint>{{99, 30}, {141, 30}, {120, 51}};
    }

    // Draws one mark with the row's tool and checks it twice, in the picture to be kept and in a
    // grab of the canvas, so an error in either drawing shows.
    void tools()
    {
        QFETCH(Tool, tool);
        QFETCH(QList<QPointF>, input);
        QFETCH(QString, text);
        QFETCH(QList<QPoint>, marked);
        QFETCH(QList<QPoint>, untouched);
        const QImage picture = knownPicture();
        auto window = open(picture);
        window->toolButton(tool)->click();
        stroke(*window, input);
        if (tool == Tool::Text) {
            // The click that ends the stroke leaves an open text field; Return in it turns the
            // text into a mark without closing the window.
            QLineEdit *field = window->canvas()->textField();
            QVERIFY(field != nullptr);
            type(field, text);
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(window->isVisible());
            QCOMPARE(window->marks().size(), 1);
            QCOMPARE(window->marks().first().text, text);
        }
        QCOMPARE(window->marks().size(), 1);

        const QImage kept = window->markedPicture();
        QCOMPARE(kept.size(), picture.size());
        const qreal dpr = window->canvas()->devicePixelRatioF();
        const QImage shown = window->canvas()->grab().toImage();
        for (const QPoint &p : marked) {
            QVERIFY2(near(kept.pixelColor(p), markRed, 8), qPrintable(QStringLiteral("kept %1,%2").arg(p.x()).arg(p.y())));
            // Half a pixel is added to aim inside the picture pixel, and the result goes to device
            // pixels because the grab is made of those. At zoom 1 on a screen of twice the scale,
            // 20 becomes 20.5 times 2, or 41, one of the two pixels it covers.
            const QPointF onScreen = window->canvas()->toWidget(QPointF(p) + QPointF(0.5, 0.5)) * dpr;
            // The screen gets a slack of 60 against 8 for the kept copy, as edges drawn at another
            // scale can blend with what is behind them.
            QVERIFY2(near(shown.pixelColor(onScreen.toPoint()), markRed, 60),
                     qPrintable(QStringLiteral("shown %1,%2").arg(p.x()).arg(p.y())));
        }
        // An exact comparison, so even a faint tint outside the mark fails.
        for (const QPoint &p : untouched)
            QVERIFY2(kept.pixel(p) == picture.pixel(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));

        if (tool == Tool::Text) {
            const QRect words = window->marks().first().bounds().toAlignedRect();
            int red = 0;
            for (int y = words.top(); y <= words.bottom(); ++y) {
                for (int x = words.left(); x <= words.right(); ++x)
                    red += near(kept.pixelColor(x, y), markRed, 8) ? 1 : 0;
            }
            // Enough red to show that letters were drawn, without relying on any one font.
            QVERIFY(red > 40);
        }
        if (tool == Tool::Blur) {
            // Every pixel of the patch must have changed, so a blur that misses one row or column
            // at the edge fails.
            for (int y = busyPatch.top(); y <= busyPatch.bottom(); ++y) {
                for (int x = busyPatch.left(); x <= busyPatch.right(); ++x)
                    QVERIFY2(kept.pixel(x, y) != picture.pixel(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
    }

    // Only what a drag touches is repainted; what the screen keeps must still be right: no
    // trace of where a mark was, the mark where it is.
    void dragLeavesNoTrace_data()
    {
        // The clear points are where the mark was during the drag but not at its end, the places
        // an incomplete repaint would leave red.
        QTest::addColumn<Tool>("tool");
        QTest::addColumn<QList<QPointF>>("input");
        QTest::addColumn<QList<QPoint>>("marked");
        QTest::addColumn<QList<QPoint>>("clear");
        // Grows to (90, 100) and then shrinks to (60, 60). (90, 40) and (40, 100) were on the
        // larger outline's right and lower edges.
        QTest::newRow("rectangle shrinking") << Tool::Rectangle << QList<QPointF>{{20, 20}, {90, 100}, {60, 60}}
                                             << QList<QPoint>{{60, 40}, {40, 60}} << QList<QPoint>{{90, 40}, {40, 100}, {75, 75}};
        QTest::newRow("ellipse shrinking") << Tool::Ellipse << QList<QPointF>{{20, 20}, {90, 100}, {60, 60}}
                                           << QList<QPoint>{{20, 40}} << QList<QPoint>{{90, 60}, {55, 100}};
        // The box is held by its left edge and moved by 60 and 40, from 10 to 50 each way to 70 to
        // 110 across and 50 to 90 down. (10, 50) and (30, 10) were on its old outline.
        QTest::newRow("mark moved") << Tool::Select << QList<QPointF>{{10, 40}, {40, 60}, {70, 80}}
                                    << QList<QPoint>{{70, 90}} << QList<QPoint>{{10, 50}, {30, 10}};
    }

    void dragLeavesNoTrace()
    {
        QFETCH(Tool, tool);
        QFETCH(QList<QPointF>, input);
        QFETCH(QList<QPoint>, marked);
        QFETCH(QList<QPoint>, clear);
        // Used only in the row that moves a mark; the drawing rows start with an empty picture.
        kv::Mark box;
        box.colour = markRed;
        box.points = {{10, 10}, {50, 50}};
        auto window = open(knownPicture(), tool == Tool::Select ? QList<kv::Mark>{box} : QList<kv::Mark>{});
        window->toolButton(tool)->click();
        QCoreApplication::processEvents();
        QWidget *canvas = window->canvas();
        QTest::mousePress(canvas, Qt::LeftButton, {}, at(*window, input.first()));
        QCoreApplication::processEvents();
        for (const QPointF &p : input.mid(1)) {
            QTest::mouseMove(canvas, at(*window, p));
            // Events are handled after each step so that every stage is really painted. Left
            // waiting, the updates would merge into one and no stage in between would ever reach
            // the screen.
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(*window, input.last()));
        QCoreApplication::processEvents();

        // The offscreen screen's grab is what the window last put on it, not a fresh painting.
        const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
        const qreal dpr = screen.devicePixelRatio();
        if (screen.width() < window->width() * dpr || screen.height() < window->height() * dpr)
            QSKIP("this platform grabs only part of a scaled window");
        const auto onScreen = [&](const QPoint &p) {
            // The grab is of the whole window, so a point goes from picture to canvas, from there
            // to the window, and last to device pixels.
            const QPoint inWindow = canvas->mapTo(window.get(), window->canvas()->toWidget(QPointF(p) + QPointF(0.5, 0.5)).toPoint());
            return screen.pixelColor((QPointF(inWindow) * dpr).toPoint());
        };
        for (const QPoint &p : marked)
            QVERIFY2(near(onScreen(p), markRed, 60), qPrintable(QStringLiteral("marked %1,%2").arg(p.x()).arg(p.y())));
        // All these points are white in the picture, clear of the checkerboard patch.
        for (const QPoint &p : clear)
            QVERIFY2(near(onScreen(p), Qt::white, 30), qPrintable(QStringLiteral("clear %1,%2").arg(p.x()).arg(p.y())));
    }

    void opensReadyToDraw()
    {
        auto window = open(knownPicture());
        // The second run of this test is at twice the scale: make sure it is.
        const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        QCOMPARE(window->canvas()->devicePixelRatioF(), scale);
        QVERIFY(window->toolButton(Tool::Rectangle)->isChecked());
        QCOMPARE(window->canvas()->tool(), Tool::Rectangle);
        // The small picture fits the view, and it is shown at its own size rather than enlarged to
        // fill it.
        QCOMPARE(window->canvas()->zoom(), 1.0);
        for (Tool tool : {Tool::Select, Tool::Rectangle, Tool::Ellipse, Tool::Arrow, Tool::FreeLine,
                          Tool::Text, Tool::Number, Tool::Blur})
            QVERIFY(!window->toolButton(tool)->accessibleName().isEmpty());
        // The rectangle comes last because the window opens with it; tried first, its key could do
        // nothing and still pass.
        const QList<std::pair<Qt::Key, Tool>> keys = {
            {Qt::Key_E, Tool::Ellipse}, {Qt::Key_A, Tool::Arrow}, {Qt::Key_P, Tool::FreeLine},
            {Qt::Key_T, Tool::Text}, {Qt::Key_N, Tool::Number}, {Qt::Key_B, Tool::Blur},
            {Qt::Key_V, Tool::Select}, {Qt::Key_R, Tool::Rectangle}};
        for (const auto &[key, tool] : keys) {
            QTest::keyClick(window->canvas(), key);
            QCOMPARE(window->canvas()->tool(), tool);
            QVERIFY(window->toolButton(tool)->isChecked());
        }
    }

    // Marks land on the same picture pixels whatever the zoom they are drawn at.
    void zooming()
    {
        auto window = open(knownPicture());
        QTest::keyClick(window->canvas(), Qt::Key_Plus, Qt::ControlModifier);
        // One step of the zoom keys multiplies by 1.25.
        QCOMPARE(window->canvas()->zoom(), 1.25);
        const QPointF middle = window->canvas()->rect().center();
        // 120 is one notch of an ordinary wheel. With Ctrl held it zooms by the same step as the
        // keys, so 1.25 becomes 1.5625.
        QWheelEvent wheel(middle, window->canvas()->mapToGlobal(middle), {}, QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window->canvas(), &wheel);
        QCOMPARE(window->canvas()->zoom(), 1.5625);
        // 160 times 1.5625 is 250, and 120 times it is 187.5, which is rounded up.
        QCOMPARE(window->canvas()->size(), QSize(250, 188));

        stroke(*window, {{20, 20}, {90, 80}});
        const QList<QPointF> corners = window->marks().first().points;
        // Rounding to a widget pixel moves a corner by less than one picture pixel here, as a
        // widget pixel is only 0.64 of one.
        QVERIFY(std::abs(corners[0].x() - 20) < 1 && std::abs(corners[1].y() - 80) < 1);
        const QImage kept = window->markedPicture();
        QCOMPARE(kept.pixelColor(20, 50), markRed);
        QCOMPARE(kept.pixelColor(55, 80), markRed);

        QTest::keyClick(window->canvas(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(window->canvas()->zoom(), 1.0);
        QTest::keyClick(window->canvas(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(window->canvas()->zoom(), 0.8);
        QTest::keyClick(window->canvas(), Qt::Key_1, Qt::ControlModifier);
        // Real size is meant in device pixels: zoom 1 on an ordinary screen and 0.5 on one of
        // twice the scale.
        QCOMPARE(window->canvas()->zoom(), 1 / window->canvas()->devicePixelRatioF());
    }

    // Every zoom key keeps the picture point in the middle of the view there, wherever the
    // view was and whichever way the zoom goes.
    void zoomKeysKeepTheMiddle_data()
    {
        // stepsInFirst is how many times the view is enlarged by 1.25 before the key; nine steps
        // come to about 7.5 times the fitted zoom. A null aimedAt leaves the view where it is.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stepsInFirst");
        QTest::addColumn<QPointF>("aimedAt");
        QTest::newRow("real size from fitted") << int(Qt::Key_1) << 0 << QPointF();
        // Points that real size can bring to the middle at either scale the test runs at.
        QTest::newRow("real size from zoomed in, left and down") << int(Qt::Key_1) << 9 << QPointF(1300, 1450);
        QTest::newRow("real size from a few steps in, right and up") << int(Qt::Key_1) << 4 << QPointF(2600, 700);
        QTest::newRow("larger") << int(Qt::Key_Plus) << 3 << QPointF(1200, 1300);
        QTest::newRow("smaller") << int(Qt::Key_Minus) << 8 << QPointF(2600, 900);
    }

    void zoomKeysKeepTheMiddle()
    {
        QFETCH(int, key);
        QFETCH(int, stepsInFirst);
        QFETCH(QPointF, aimedAt);
        QImage picture(3840, 2160, QImage::Format_RGB32);
        picture.fill(qRgb(30, 90, 30));
        auto window = open(picture);
        QWidget *view = window->scrollArea()->viewport();
        kv::MarkCanvas *canvas = window->canvas();
        // Worked out afresh at each call from the canvas's current place and zoom, so it can be
        // asked before and after the key.
        const auto middle = [&] { return canvas->toPicture(canvas->mapFrom(view, QRectF(view->rect()).center())); };
        for (int i = 0; i < stepsInFirst; ++i)
            window->zoomBy(1.25);
        if (!aimedAt.isNull()) {
            const QPointF shown = canvas->toWidget(aimedAt);
            // The scroll value is the canvas position at the view's left side, so half a view less
            // than the point puts the point in the middle. The scroll bar itself limits the value
            // to its range.
            window->scrollArea()->horizontalScrollBar()->setValue(int(shown.x()) - view->width() / 2);
            window->scrollArea()->verticalScrollBar()->setValue(int(shown.y()) - view->height() / 2);
        }
        const QPointF before = middle();
        QTest::keyClick(canvas, Qt::Key(key), Qt::ControlModifier);
        // If the whole canvas fitted, there would be nothing to scroll and the comparison below
        // would say little.
        QVERIFY(canvas->width() > view->width());
        // Within the one screen pixel the scroll bars move by.
        const qreal slack = 1 / canvas->zoom() + 1;
        const QPointF after = middle();
        QVERIFY2(std::abs(after.x() - before.x()) <= slack && std::abs(after.y() - before.y()) <= slack,
                 qPrintable(QStringLiteral("%1,%2 became %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    }

    // At real size each picture pixel is one pixel of the screen at any scale: the canvas
    // shows the picture's own pixels, none doubled and none smoothed.
    void realSizeIsOnePixelToOne()
    {
        QImage picture(900, 700, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            // Blue flips between 0 and 255 with every step across or down, so a doubled, smoothed
            // or shifted pixel cannot equal the right one.
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, ((x ^ y) & 1) * 255));
        }
        auto window = open(picture);
        QTest::keyClick(window->canvas(), Qt::Key_1, Qt::ControlModifier);
        kv::MarkCanvas *canvas = window->canvas();
        const qreal dpr = canvas->devicePixelRatioF();
        QCOMPARE(canvas->zoom() * dpr, 1.0);
        // The canvas is a whole number of widget pixels wide, and one of those is dpr screen
        // pixels, so the widths may differ by that much.
        QVERIFY(std::abs(canvas->width() * dpr - picture.width()) <= dpr);
        const QImage shown = canvas->grab().toImage();
        const QRect visible = canvas->visibleRegion().boundingRect();
        const QRect pixels(visible.topLeft() * dpr, visible.size() * dpr);
        // Keeps the loop below from passing on an area too small to show anything.
        QVERIFY(pixels.width() > 100 && pixels.height() > 100);
        int wrong = 0;
        // Stops at the picture's edge as well, since the canvas may be rounded to slightly more
        // than the picture.
        for (int y = pixels.top(); y <= pixels.bottom() && y < picture.height(); ++y) {
            for (int x = pixels.left(); x <= pixels.right() && x < picture.width(); ++x)
                wrong += shown.pixel(x, y) != picture.pixel(x, y) ? 1 : 0;
        }
        QCOMPARE(wrong, 0);
    }

    // Drawn tile by tile, the picture looks as one drawing of it at that scale would: no seam
    // and no shift where tiles meet.
    void tilesMeetWithoutSeams_data()
    {
        // The scales lie on both sides of 2, the point from which the comparison drawing stops
        // smoothing and shows pixels as squares.
        QTest::addColumn<qreal>("scale");
        QTest::newRow("real size") << 1.0;
        QTest::newRow("enlarged, smoothed") << 1.7;
        QTest::newRow("enlarged, pixels as squares") << 3.3;
    }

    void tilesMeetWithoutSeams()
    {
        QFETCH(qreal, scale);
        QImage picture(420, 300, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            // Neighbouring pixels differ strongly, red alone by 37 for each step across, so a
            // shift of a single pixel where two tiles meet goes well over the limit.
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y) & 255, (x ^ y) & 255));
        }
        const QSize size = (QSizeF(picture.size()) * scale).toSize();
        kv::ZoomedPicture zoomed(picture);
        zoomed.setScale(scale);
        QImage tiled(size, QImage::Format_RGB32);
        {
            QPainter painter(&tiled);
            zoomed.draw(painter, tiled.rect(), 1);
        }
        QImage whole(size, QImage::Format_RGB32);
        whole.fill(Qt::black);
        {
            QPainter painter(&whole);
            // The same picture in one piece, smoothed below twice its size; ZoomedPicture has to
            // switch at the same scale to match.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 2);
            painter.scale(scale, scale);
            painter.drawImage(QPointF(0, 0), picture);
        }
        int worst = 0;
        // The last row and column are left out, as the comparison drawing's edge may mix there
        // with the black behind it.
        for (int y = 0; y < size.height() - 1; ++y) {
            for (int x = 0; x < size.width() - 1; ++x) {
                const QRgb a = tiled.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        }
        // Four levels out of 255 leave room for rounding in two different ways of drawing, and the
        // one worst pixel decides.
        QVERIFY2(worst <= 4, qPrintable(QStringLiteral("off by %1").arg(worst)));
    }

    // Shrunk far, a line one picture pixel wide still tints the pixels it crosses, wherever
    // it falls between them: sampling alone would step over most such lines.
    void shrunkThinLinesShow_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("half") << 0.5;
        QTest::newRow("a third") << 0.33;
        QTest::newRow("a tenth") << 0.1;
        QTest::newRow("a sixteenth") << 0.0625;
    }

    void shrunkThinLinesShow()
    {
        QFETCH(qreal, scale);
        QImage picture(4000, 64, QImage::Format_RGB32);
        picture.fill(Qt::white);
        // Sixteen lines at every offset within a cell of the smallest scale.
        for (int i = 0; i < 16; ++i) {
            // 181 is 11 times 16 plus 5, so each line moves on by 5 within a cell of 16 pixels,
            // and sixteen lines meet all sixteen offsets. The last is at 3715, still inside the
            // picture.
            for (int y = 0; y < picture.height(); ++y)
                picture.setPixel(1000 + i * 181, y, qRgb(0, 0, 0));
        }
        kv::ZoomedPicture zoomed(picture);
        zoomed.setScale(scale);
        const QSize size = (QSizeF(picture.size()) * scale).toSize();
        QImage shown(size, QImage::Format_RGB32);
        {
            QPainter painter(&shown);
            zoomed.draw(painter, shown.rect(), 1);
        }
        const int row = size.height() / 2;
        // The share of a screen pixel one picture pixel covers, with room for smoothing.
        const int expected = int(255 * std::min(1.0, scale) / 3);
        for (int i = 0; i < 16; ++i) {
            // The middle of the line at the new scale: at a tenth, the line at 1000 falls in pixel
            // 100.
            const int x = int((1000 + i * 181 + 0.5) * scale);
            int darkest = 255;
            // The neighbours count too, as smoothing can put the tint on either side; the clamp
            // keeps the look-up inside the image.
            for (int dx = -1; dx <= 1; ++dx)
                darkest = std::min(darkest, qGray(shown.pixel(std::clamp(x + dx, 0, size.width() - 1), row)));
            QVERIFY2(255 - darkest >= expected, qPrintable(QStringLiteral("line %1: %2").arg(i).arg(darkest)));
        }
    }

    // Zoomed in and out across a picture far larger than the screen, the window holds the
    // picture and a few screens, not the picture at the zoom.
    void zoomInBoundedMemory()
    {
        // The figures come from Linux's /proc, so the test is skipped on a system without it.
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.exists())
            QSKIP("no /proc/self/status here to read the memory from");
        QImage picture(8000, 8000, QImage::Format_RGB32);
        QVERIFY(!picture.isNull());
        // Writing every pixel also makes the picture's 256 million bytes resident, so they are
        // already counted in start and not charged to the window.
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = qRgb(x & 255, y & 255, (x + y) >> 6 & 255);
        }
        // The peak is reset after the picture is filled and before either figure is read; in
        // another order the filling could count as growth.
        const bool peakReset = resetPeakMemory();
        const qint64 start = memoryFigure("VmRSS:");
        const qint64 peakBefore = memoryFigure("VmHWM:");
        {
            kv::Mark box;
            box.colour = markRed;
            box.width = 40;
            box.points = {{2000, 2000}, {6000, 6000}};
            auto window = open(picture, {box});
            for (int key : {int(Qt::Key_Plus), int(Qt::Key_Minus)}) {
                for (int i = 0; i < 20; ++i) {
                    QTest::keyClick(window->canvas(), Qt::Key(key), Qt::ControlModifier);
                    // Painted at once at each of the forty steps. Updates left in the queue could
                    // merge, and the large zooms would then never be drawn or measured.
                    window->scrollArea()->viewport()->repaint();
                }
            }
        }
        const qint64 peak = memoryFigure("VmHWM:");
        // About 210 million bytes, less than the picture itself, so even one more full copy of it
        // breaks the limit.
        const qint64 allowed = 200 << 20;
        // With the peak reset, growth is counted from the start. Without it, only what goes above
        // the earlier peak can be seen, and the result is held at 0 when nothing does.
        const qint64 grown = peakReset ? peak - start : std::max<qint64>(0, peak - std::max(peakBefore, start));
        QVERIFY2(grown <= allowed, qPrintable(QStringLiteral("the window took %1 MB above the picture").arg(grown >> 20)));
    }

    // Whatever the keyboard reaches, a screen reader can name.
    void everyStopIsNamed()
    {
        auto window = open(knownPicture());
        QStringList unnamed;
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            // Widgets that Tab cannot reach or that the window hides are passed over.
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(window.get()))
                continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            // A widget with no accessible interface counts as unnamed. Class names are collected
            // so that one failure lists them all.
            if (!accessible || accessible->text(QAccessible::Name).isEmpty())
                unnamed << QString::fromLatin1(widget->metaObject()->className());
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u' ')));
    }

    void colourAndWidth()
    {
        auto window = open(knownPicture());
        // Each C or W press moves its list on by one entry, and both the lists and the next mark
        // drawn have to follow.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window->canvas(), Qt::Key_C);
        QTest::keyClick(window->canvas(), Qt::Key_W);
        QCOMPARE(window->colourList()->currentText(), QStringLiteral("Синий"));
        QCOMPARE(window->widthList()->currentText(), QStringLiteral("Толстая"));
        stroke(*window, {{20, 20}, {80, 80}});
        QCOMPARE(window->marks().first().width, 8);
        const QImage kept = window->markedPicture();
        QCOMPARE(kept.pixelColor(17, 50), QColor(0, 80, 255));
        QCOMPARE(kept.pixelColor(23, 50), QColor(0, 80, 255));
        QCOMPARE(kept.pixelColor(26, 50), QColor(Qt::white));
    }

    void endings_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("result");
        // Return and the keypad's Enter are two different key codes in Qt, and the second arrives
        // with the keypad modifier, so each has its own row.
        QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << 0 << int(QDialog::Rejected);
        QTest::newRow("Ctrl+S keeps") << int(Qt::Key_S) << int(Qt::ControlModifier) << int(QDialog::Accepted);
        QTest::newRow("Enter keeps") << int(Qt::Key_Return) << 0 << int(QDialog::Accepted);
        QTest::newRow("keypad Enter keeps") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << int(QDialog::Accepted);
    }

    void endings()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, result);
        auto window = open(knownPicture());
        stroke(*window, {{20, 20}, {80, 80}});
        // Neither of the dialog's own results: a new dialog already reads as rejected, and Esc
        // would otherwise pass without doing anything.
        window->setResult(-1);
        QTest::keyClick(window->canvas(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!window->isVisible());
        QCOMPARE(window->result(), result);
    }

    // Enter and Esc in a text being typed end the text, not the marking.
    void textKeysStayInTheText()
    {
        auto window = open(knownPicture());
        QTest::keyClick(window->canvas(), Qt::Key_T);
        stroke(*window, {{20, 20}});
        type(window->canvas()->textField(), QStringLiteral("щи"));
        QTest::keyClick(window->canvas()->textField(), Qt::Key_Escape);
        QVERIFY(window->isVisible());
        // Esc drops the text being typed, and no empty mark is left behind.
        QVERIFY(window->marks().isEmpty());
        stroke(*window, {{20, 20}});
        type(window->canvas()->textField(), QStringLiteral("Ёж"));
        // A letter that is also a tool's key is text while a text is typed.
        QTest::keyClick(window->canvas()->textField(), Qt::Key_E, Qt::NoModifier);
        QCOMPARE(window->canvas()->tool(), Tool::Text);
        // The key sent is a Latin e, so it comes after the two Cyrillic letters and the tool stays
        // as it was.
        QCOMPARE(window->canvas()->textField()->text(), QStringLiteral("Ёжe"));
        QTest::keyClick(window->canvas()->textField(), Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(window->isVisible());
        QCOMPARE(window->marks().size(), 1);
        // The open text is kept with the rest.
        stroke(*window, {{20, 80}});
        type(window->canvas()->textField(), QStringLiteral("и это"));
        // Sent to the canvas while the field is still open. The text has to become a mark before
        // the window is accepted, or the second one would be missing.
        QTest::keyClick(window->canvas(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window->result(), int(QDialog::Accepted));
        QCOMPARE(window->marks().size(), 2);
        QCOMPARE(window->marks().last().text, QStringLiteral("и это"));
    }

    void undoRedoMoveDelete()
    {
        const QImage picture = knownPicture();
        auto window = open(picture);
        stroke(*window, {{20, 20}, {50, 50}});
        QTest::keyClick(window->canvas(), Qt::Key_E);
        stroke(*window, {{60, 60}, {90, 90}});
        // The reference for undoing and redoing back to two marks in their first places.
        const QImage both = window->markedPicture();

        QTest::keyClick(window->canvas(), Qt::Key_V);
        // Takes the rectangle by its left edge and moves it by 20 and 10, so its first corner goes
        // from (20, 20) to (40, 30).
        stroke(*window, {{20, 35}, {30, 40}, {40, 45}});
        QCOMPARE(window->marks().first().points.first(), QPointF(40, 30));
        QCOMPARE(window->canvas()->selected(), 0);
        QTest::keyClick(window->canvas(), Qt::Key_Delete);
        QCOMPARE(window->marks().size(), 1);
        QCOMPARE(window->marks().first().kind, kv::Mark::Kind::Ellipse);

        // Two steps back undo the deletion and the move. The drag counts as one step although it
        // went through a point on the way.
        QTest::keyClick(window->canvas(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(window->canvas(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->markedPicture(), both);
        QTest::keyClick(window->canvas(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(window->canvas(), Qt::Key_Z, Qt::ControlModifier);
        // The next two undo the drawings, which must leave the picture exactly as it was given.
        QCOMPARE(window->markedPicture(), picture);
        // Ctrl+Y and Ctrl+Shift+Z both redo, so one of each brings back the two marks.
        QTest::keyClick(window->canvas(), Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(window->canvas(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window->markedPicture(), both);
        // The undone move and deletion are still there to be redone, which leaves the ellipse
        // alone again.
        QTest::keyClick(window->canvas(), Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(window->canvas(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(window->marks().size(), 1);
        QCOMPARE(window->marks().first().kind, kv::Mark::Kind::Ellipse);
    }

    // A mark passed in when the window opens can be selected, deleted and brought back like one
    // drawn in it, and undo returns it equal to the one given.
    void marksGivenStayEditable()
    {
        kv::Mark box;
        box.points = {{20, 20}, {60, 60}};
        auto window = open(knownPicture(), {box});
        QTest::keyClick(window->canvas(), Qt::Key_V);
        stroke(*window, {{20, 40}});
        QTest::keyClick(window->canvas(), Qt::Key_Delete);
        QVERIFY(window->marks().isEmpty());
        QTest::keyClick(window->canvas(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->marks(), QList<kv::Mark>({box}));
    }

    void largeScreenshot()
    {
        QImage picture(3840, 2160, QImage::Format_RGB32);
        picture.fill(qRgb(30, 90, 30));
        auto window = open(picture);
        QVERIFY(window->canvas()->zoom() < 1);
        const QSize room = window->scrollArea()->viewport()->size();
        // Both sides are checked, as the fitted zoom must suit whichever of them is tighter.
        QVERIFY(window->canvas()->width() <= room.width() && window->canvas()->height() <= room.height());
        // At real size the arrows scroll while no mark is chosen.
        QTest::keyClick(window->canvas(), Qt::Key_1, Qt::ControlModifier);
        QTest::keyClick(window->canvas(), Qt::Key_Right);
        QVERIFY(window->scrollArea()->horizontalScrollBar()->value() > 0);
        // Back to the fitted view, so that the whole drag from (1000, 500) to (3000, 1500) is on
        // screen.
        QTest::keyClick(window->canvas(), Qt::Key_0, Qt::ControlModifier);
        stroke(*window, {{1000, 500}, {2000, 1000}, {3000, 1500}});
        QTest::keyClick(window->canvas(), Qt::Key_Return);
        QCOMPARE(window->result(), int(QDialog::Accepted));
        // Fitted, one screen pixel covers several of the picture's, so the corners land within
        // that step of where they were aimed, depending on how large the view came out.
        QCOMPARE(window->marks().size(), 1);
        const QRect box = QRectF(window->marks().first().points.at(0), window->marks().first().points.at(1))
                              .normalized().toRect();
        // At a zoom of 0.25, for example, one screen pixel is four picture pixels, and one more
        // for rounding makes 5.
        const int step = int(std::ceil(1 / window->canvas()->zoom())) + 1;
        QVERIFY(qAbs(box.left() - 1000) <= step && qAbs(box.bottom() - 1500) <= step);
        const QImage kept = window->markedPicture();
        QCOMPARE(kept.size(), picture.size());
        // Looked up on the edges where the box really landed, with the last point inside it to
        // show it is not filled.
        QCOMPARE(kept.pixelColor(box.left(), 1200), markRed);
        QCOMPARE(kept.pixelColor(2000, box.bottom()), markRed);
        QCOMPARE(kept.pixelColor(2000, 1200), QColor(30, 90, 30));
    }
};

// Qt reads QT_SCALE_FACTOR when the application starts, so the second scale needs a second run of
// the program rather than another data row.
QTEST_MAIN(TestMarkingWindow)
#include "tst_markingwindow.moc"
