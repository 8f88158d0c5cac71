/*
 * Runs the mark history, the renderer, the clip blur and the naming of kept copies under Qt Test,
 * on small pictures built in memory. The helpers supply the inputs: a picture with known pixels, a
 * mark with fixed colour and width, and a reading of the heap. The pixel tests hand such a picture
 * to a renderer, take the marked copy and compare it with the untouched one. Each test makes its
 * own objects and shares no state with the others, so the tests can run alone or in any order.
 * Within the undo tests the order of calls matters, since each undo or redo is checked against the
 * state the earlier calls left.
 */
#include "report/MarkedName.h"
#include "widgets/marking/FrameBlur.h"
#include "widgets/marking/MarkModel.h"
#include "widgets/marking/MarkRenderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QtTest>

#include <malloc.h>

// The marks on a screenshot without a window: the undo history, moving and deleting, the
// blur that must hide what it covers, and the kept copy beside an untouched original.

namespace {

// Each pixel is pure black or pure white and differs from its four direct neighbours, with (0, 0)
// black. Any grey laid over the board therefore differs from the pixel beneath it, which is what
// the blur tests count on.
QImage checkerboard(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    return image;
}

kv::Mark mark(kv::Mark::Kind kind, QList<QPointF> points, int width = 4)
{
    kv::Mark m;
    m.kind = kind;
    m.points = std::move(points);
    m.width = width;
    m.colour = Qt::red;
    return m;
}

// The heap in use, counted by the allocator itself: what a long marking keeps in memory.
qint64 heapInUse()
{
    // Small blocks are counted in uordblks, while large ones that glibc maps on their own appear
    // only in hblkhd. Without the second term a big list could grow unseen. mallinfo2() is
    // specific to glibc.
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data. QFETCH looks a
// column up by its name, and the type must match the one given to addColumn, so both slots have to
// change together.
class TestMarking : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void undoRedoRoundTrip()
    {
        kv::MarkModel model;
        const kv::Mark box = mark(kv::Mark::Kind::Rectangle, {{10, 10}, {50, 40}});
        const kv::Mark line = mark(kv::Mark::Kind::Arrow, {{0, 0}, {80, 60}});
        model.add(box);
        model.add(line);
        model.moveBy(0, {5, -5});
        model.remove(1);
        const QList<kv::Mark> last = model.marks();
        QCOMPARE(last, QList<kv::Mark>({box.movedBy({5, -5})}));

        // The first undo brings the removed line back and gives entry 1; the second takes the move
        // back and gives entry 0. Two more undo the two adds, which makes four undos for four
        // changes.
        const QList<QList<kv::Mark>> history = {
            {box, line}, {box.movedBy({5, -5}), line}, {box.movedBy({5, -5})}};
        model.undo();
        QCOMPARE(model.marks(), history[1]);
        model.undo();
        QCOMPARE(model.marks(), history[0]);
        model.undo();
        model.undo();
        QVERIFY(model.isEmpty());
        QVERIFY(!model.canUndo());
        // With the history used up, a further undo must leave the model as it is.
        model.undo();
        QVERIFY(model.isEmpty());
        while (model.canRedo())
            model.redo();
        QCOMPARE(model.marks(), last);

        // A new change after an undo leaves nothing to redo.
        model.undo();
        // The undo has just brought the removed line back, so this add makes a second, equal one.
        // The model must keep both, as equal marks are not merged.
        model.add(line);
        QVERIFY(!model.canRedo());
        QCOMPARE(model.marks(), QList<kv::Mark>({box.movedBy({5, -5}), line, line}));
    }

    void pickingAndNumbers()
    {
        kv::MarkModel model;
        model.add(mark(kv::Mark::Kind::Rectangle, {{10, 10}, {110, 110}}));
        model.add(mark(kv::Mark::Kind::Ellipse, {{50, 50}, {90, 90}}));
        // An outline is picked on its line, not inside it.
        QCOMPARE(model.markAt({10, 60}, 2), 0);
        QCOMPARE(model.markAt({30, 30}, 2), -1);
        QCOMPARE(model.markAt({70, 50}, 2), 1);
        QCOMPARE(model.markAt({200, 200}, 2), -1);

        kv::Mark three = mark(kv::Mark::Kind::Number, {{5, 5}});
        three.number = 3;
        model.add(three);
        // The next number follows from the marks present: with a 3 on the picture it is 4, and
        // once that mark is removed it falls back to 1.
        QCOMPARE(model.nextNumber(), 4);
        model.remove(2);
        QCOMPARE(model.nextNumber(), 1);
    }

    // What the history keeps for a change is that change, whatever the number of marks
    // already on the picture.
    void undoKeepsChanges_data()
    {
        QTest::addColumn<int>("present");
        QTest::addColumn<QString>("change");
        QTest::newRow("adding to 10 marks") << 10 << "add";
        QTest::newRow("adding to 2000 marks") << 2000 << "add";
        QTest::newRow("moving among 2000 marks") << 2000 << "move";
        QTest::newRow("deleting from 2000 marks") << 2000 << "remove";
    }

    void undoKeepsChanges()
    {
        QFETCH(int, present);
        QFETCH(QString, change);
        kv::MarkModel model;
        // The model is captured by reference, so each call asks for the next number after all the
        // marks added so far.
        const auto numbered = [&model](qreal at) {
            kv::Mark m = mark(kv::Mark::Kind::Number, {{at, at}});
            m.number = model.nextNumber();
            return m;
        };
        for (int i = 0; i < present; ++i)
            model.add(numbered(i));
        const int changes = 1000;
        // Read after the first marks are in place, so that only what the 1000 changes add is
        // measured.
        const qint64 before = heapInUse();
        for (int i = 0; i < changes; ++i) {
            if (change == u"add")
                model.add(numbered(i));
            else if (change == u"move")
                model.moveBy(i % present, {1, 1});
            else
                model.remove(model.marks().size() - 1);
        }
        const qint64 perChange = (heapInUse() - before) / changes;
        // The limit leaves room for one mark and its bookkeeping but not for a copy of the list:
        // at even 50 bytes a mark, 2000 marks would take 100,000 bytes for each change.
        QVERIFY2(perChange < 2048, qPrintable(QStringLiteral("%1 bytes per change").arg(perChange)));

        // This also undoes the adds made before the measurement, hence the empty model. The redo
        // loop then has to replay those as well as the 1000 changes.
        while (model.canUndo())
            model.undo();
        QVERIFY(model.isEmpty());
        while (model.canRedo())
            model.redo();
        const qsizetype expected = change == u"add" ? present + changes : change == u"move" ? present : present - changes;
        QCOMPARE(model.marks().size(), expected);
    }

    void blurHidesEveryPixel_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<int>("width");
        QTest::newRow("cells fit") << QRect(8, 8, 48, 32) << 4;
        QTest::newRow("cells do not fit") << QRect(3, 5, 37, 29) << 4;
        QTest::newRow("narrower than a cell") << QRect(20, 20, 5, 3) << 8;
        QTest::newRow("two pixels") << QRect(30, 30, 2, 2) << 2;
        // On the 80 by 60 board only the 10 by 10 corner from (70, 50) is covered; the rest of the
        // region lies outside the picture.
        QTest::newRow("past the picture's edge") << QRect(70, 50, 40, 40) << 2;
    }

    void blurHidesEveryPixel()
    {
        QFETCH(QRect, region);
        QFETCH(int, width);
        const QImage board = checkerboard(QSize(80, 60));
        const kv::MarkRenderer renderer(board);
        // QRect::bottomRight() is the last pixel inside, so one is added to reach the far edge:
        // the 48 by 32 region at (8, 8) gives the points (8, 8) and (56, 40).
        kv::Mark blur = mark(kv::Mark::Kind::Blur, {region.topLeft(), region.bottomRight() + QPoint(1, 1)}, width);
        const QImage marked = renderer.marked({blur});
        const QRect covered = region & board.rect();
        for (int y = 0; y < board.height(); ++y) {
            for (int x = 0; x < board.width(); ++x) {
                if (covered.contains(x, y))
                    QVERIFY2(marked.pixel(x, y) != board.pixel(x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                else
                    QVERIFY2(marked.pixel(x, y) == board.pixel(x, y), qPrintable(QStringLiteral("outside %1,%2").arg(x).arg(y)));
            }
        }
    }

    // A blur covers what was drawn before it and reads only the unmarked picture.
    void blurReadsTheOriginal()
    {
        QImage plain(40, 40, QImage::Format_RGB32);
        plain.fill(Qt::white);
        const kv::MarkRenderer renderer(plain);
        kv::Mark box = mark(kv::Mark::Kind::Rectangle, {{5, 5}, {35, 35}}, 6);
        kv::Mark blur = mark(kv::Mark::Kind::Blur, {{0, 0}, {40, 40}});
        // If the blur averaged the canvas as painted so far, the red box would tint the first
        // result. Equality also needs the shades of the cells to come out the same in both calls.
        QCOMPARE(renderer.marked({box, blur}), renderer.marked({blur}));
    }

    // The cells follow the region, not the line width: a third of its shorter side and never
    // under 16 pixels; a region thinner than two such cells is one solid fill.
    void blurCellsFollowTheRegion_data()
    {
        QTest::addColumn<QSize>("region");
        QTest::addColumn<QSize>("cells");
        QTest::newRow("square, 16-px cells") << QSize(48, 48) << QSize(3, 3);
        QTest::newRow("a third of the shorter side") << QSize(600, 90) << QSize(20, 3);
        // A third of 120 is 40, so 120 gives 3 cells and 900 gives 22, the half cell left over not
        // counting as one more. In the next row a third of 32 is only 10, so the floor of 16
        // applies: 6 by 2.
        QTest::newRow("tall") << QSize(120, 900) << QSize(3, 22);
        QTest::newRow("just two cells across") << QSize(100, 32) << QSize(6, 2);
        QTest::newRow("thin: solid") << QSize(400, 31) << QSize(1, 1);
        QTest::newRow("tiny: solid") << QSize(3, 2) << QSize(1, 1);
    }

    void blurCellsFollowTheRegion()
    {
        QFETCH(QSize, region);
        QFETCH(QSize, cells);
        const kv::MarkRenderer renderer(checkerboard(QSize(1000, 1000)));
        // Both a thin and a thick line must give the same cells, since the width plays no part in
        // their size.
        for (const int width : {2, 16}) {
            const kv::Mark blur = mark(kv::Mark::Kind::Blur, {{10, 10}, QPointF(10, 10) + QPointF(region.width(), region.height())}, width);
            QCOMPARE(renderer.blurCells(blur).size(), cells);
        }
    }

    // Nothing of where the region's pixels lie reaches the cells: half black, half white comes
    // out as the grey between, each cell a little lighter or darker, whatever the line width.
    void blurKeepsOnlyTheAverage()
    {
        QImage halves(200, 100, QImage::Format_RGB32);
        halves.fill(Qt::black);
        // The temporary painter is destroyed at the end of the statement, so painting has ended
        // before the picture is read.
        QPainter(&halves).fillRect(100, 0, 100, 100, Qt::white);
        const kv::MarkRenderer renderer(halves);
        const QImage marked = renderer.marked({mark(kv::Mark::Kind::Blur, {{0, 0}, {200, 100}})});
        QSet<QRgb> colours;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QColor c = marked.pixelColor(x, y);
                // The average of the halves is about 127, and 20 is the room left for the
                // variation between cells. Averaging each cell on its own would fail here: cells
                // are 33 pixels wide, so the leftmost ones cover nothing but black and would come
                // out near 0.
                QVERIFY2(std::abs(c.red() - 127) <= 20 && c.red() == c.green() && c.green() == c.blue(),
                         qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(c.name())));
                colours.insert(c.rgb());
            }
        }
        // The cells still show as a blur, not as a flat patch.
        QVERIFY(colours.size() > 3);
    }

    // The window draws the cells stretched from a small picture of them, the kept copy fills
    // them exactly: both show the same cells, in every run.
    void blurShownIsKept()
    {
        const QImage board = checkerboard(QSize(300, 200));
        const kv::Mark blur = mark(kv::Mark::Kind::Blur, {{13, 7}, {290, 170}});
        const QImage kept = kv::MarkRenderer(board).marked({blur});
        // A second renderer must choose the same shades; otherwise what is shown and what is kept
        // could differ.
        QCOMPARE(kv::MarkRenderer(board).marked({blur}), kept);
        QImage shown = board.copy();
        {
            // The inner block ends the painter before the pixels of the picture are read.
            QPainter painter(&shown);
            kv::MarkRenderer(board).draw(painter, blur);
        }
        const QRect region(13, 7, 277, 163);
        const int cell = kv::Mark::blurCell(region.size());
        const QList<int> xs = kv::MarkRenderer::cellBorders(region.left(), region.width(), cell);
        const QList<int> ys = kv::MarkRenderer::cellBorders(region.top(), region.height(), cell);
        // The borders include both outer edges, so there is one more border than cells. Sampling
        // the middle of each cell keeps the check independent of how the stretched picture looks
        // where two cells meet.
        for (qsizetype row = 0; row + 1 < ys.size(); ++row) {
            for (qsizetype column = 0; column + 1 < xs.size(); ++column) {
                const QPoint middle((xs[column] + xs[column + 1]) / 2, (ys[row] + ys[row + 1]) / 2);
                QCOMPARE(shown.pixel(middle), kept.pixel(middle));
            }
        }
    }

    void keptCopyLeavesTheOriginal()
    {
        const QImage board = checkerboard(QSize(50, 40));
        // copy() duplicates the pixels, so a stray write into the board's own data could not
        // change the reference too.
        const QImage before = board.copy();
        const kv::MarkRenderer renderer(board);
        const QImage marked = renderer.marked({mark(kv::Mark::Kind::Rectangle, {{10, 10}, {40, 30}})});
        QCOMPARE(marked.size(), board.size());
        // The left edge runs along x = 10, and y = 20 is halfway down it, well away from the
        // corners.
        QCOMPARE(QColor(marked.pixel(10, 20)), QColor(Qt::red));
        QCOMPARE(renderer.picture(), before);
        QCOMPARE(board, before);
    }

    void markedNames_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("marked");
        QTest::newRow("picked") << "crash.png" << "crash-marked.png";
        QTest::newRow("pasted") << "12-3.png" << "12-3-marked.png";
        QTest::newRow("other kind") << "boss fight.jpg" << "boss fight-marked.png";
        // Only the part after the last dot is replaced, and the result is a PNG whatever the
        // original was. A leading dot, as in the hidden file below, does not start an extension.
        QTest::newRow("two dots") << "a.b.bmp" << "a.b-marked.png";
        QTest::newRow("no extension") << "shot" << "shot-marked.png";
        QTest::newRow("hidden file") << ".shot" << ".shot-marked.png";
        QTest::newRow("Cyrillic") << "ошибка.png" << "ошибка-marked.png";
    }

    void markedNames()
    {
        QFETCH(QString, original);
        QFETCH(QString, marked);
        QCOMPARE(kv::markedName(original), marked);
    }

    void longNameStaysAFileName()
    {
        // Each ж takes two bytes in UTF-8, so the base alone is 500 bytes. The common limit of 255
        // is in bytes, not letters: with 11 for the ending, at most 122 of these letters fit.
        const QString name = kv::markedName(QString(250, u'ж') + QStringLiteral(".png"));
        QVERIFY(name.endsWith(QStringLiteral("-marked.png")));
        QVERIFY(name.toUtf8().size() <= 255);
    }

    void clipBlurOnOtherSizes_data()
    {
        QTest::addColumn<QSize>("clip");
        QTest::newRow("the screenshot's size") << QSize(1920, 1080);
        QTest::newRow("half of it") << QSize(960, 540);
        QTest::newRow("another shape") << QSize(640, 480);
    }

    // The screenshot's blur regions on the clip's pictures: in proportion, only the blur marks,
    // a box dragged past the picture kept within it; kept in a draft and put back, a region
    // never covers less than before.
    void clipBlurOnOtherSizes()
    {
        QFETCH(QSize, clip);
        const QSize shot(1920, 1080);
        // The first box is given from its right side to its left, so its corners must be put in
        // order: x from 480 to 960. The last one sticks out at the top and right and must be cut
        // to x 1800 to 1920, y 0 to 101.
        const QList<kv::Mark> marks{mark(kv::Mark::Kind::Blur, {{960, 270}, {480, 810}}),
                                    mark(kv::Mark::Kind::Rectangle, {{0, 0}, {100, 100}}),
                                    mark(kv::Mark::Kind::Blur, {{1800, -40}, {2100, 101}})};
        const kv::FrameBlur blur(marks, shot);
        const QList<QRect> regions = blur.regionsOn(clip);
        QCOMPARE(regions.size(), 2);
        const auto scaled = [&](qreal x, qreal y) { return QPointF(x * clip.width() / shot.width(), y * clip.height() / shot.height()); };
        QCOMPARE(regions[0], QRectF(scaled(480, 270), scaled(960, 810)).toAlignedRect());
        // Fractions are rounded outwards so that no covered pixel is lost: on 640 by 480 the lower
        // edge is 101 * 480 / 1080 = 44.9 and becomes 45.
        QCOMPARE(regions[1], QRectF(scaled(1800, 0), scaled(1920, 101)).toAlignedRect() & QRect(QPoint(0, 0), clip));

        const kv::FrameBlur back = kv::FrameBlur::restored(blur.saved());
        const QList<QRect> restored = back.regionsOn(clip);
        QCOMPARE(restored.size(), regions.size());
        for (qsizetype i = 0; i < regions.size(); ++i)
            QVERIFY(restored[i].contains(regions[i]) && restored[i].adjusted(1, 1, -1, -1).width() <= regions[i].width());
        QVERIFY(kv::FrameBlur::restored("not regions\n").isEmpty());
        // Joining keeps the regions of both sides, two and two, even though they lie almost
        // exactly over each other.
        QCOMPARE(blur.united(back).regionsOn(clip).size(), 4);

        QImage picture(clip, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter(&picture).fillRect(QRect(regions[0].center(), QSize(4, 4)), Qt::black);
        // Changes the picture in place. The smallest first region, on 640 by 480, is 160 by 240,
        // so 16 black pixels hardly lower its average.
        blur.apply(picture);
        // The black square is averaged away with the white around it.
        QVERIFY(qGray(picture.pixel(regions[0].center() + QPoint(1, 1))) > 200);
        // The bottom left corner lies outside both regions and must stay pure white.
        QCOMPARE(picture.pixel(0, clip.height() - 1), qRgb(255, 255, 255));
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included here, after the class.
QTEST_MAIN(TestMarking)
#include "tst_marking.moc"
