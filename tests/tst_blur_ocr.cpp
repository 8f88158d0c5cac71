/*
 * Drives a MarkingWindow with simulated mouse and key events and lets Tesseract, through
 * OcrOracle, judge what is left of the text. screenshot() returns a picture together with the
 * rectangle its text takes up, and that rectangle guides the first reading, the drag of the blur
 * tool and the check that the blur covers it all. initTestCase() makes the one Reader that all
 * rows share, so it has to succeed before anything is read. The verdict rests on the picture saved
 * to disk and loaded again, not on what the window shows.
 */
#include "widgets/marking/MarkingWindow.h"

#include "OcrOracle.h"

#include <QAbstractButton>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

// What "Размытие" hides must stay hidden from a reader who tries: Tesseract reads each
// screenshot's words first, so the reader is shown able; then the words are blurred through
// the marking window and kept, and the kept file's region is read again at its size, at a half
// and a quarter, each also smoothed (smoothing is how a reader sees through coarse cells). No
// word may come back.

namespace {

using namespace OcrOracle;

// One screenshot of the table: lines of text on a plain ground, somewhere inside it.
struct Screenshot {
    // `text` is in pixels of `picture` and encloses all the lines.
    QImage picture;
    QRect text;
};

// `height` is the font's size in pixels, so the screen's resolution does not change the text.
Screenshot screenshot(const QSize &size, const QStringList &lines, int height, bool lightOnDark)
{
    Screenshot shot;
    shot.picture = QImage(size, QImage::Format_RGB32);
    const QColor ground = lightOnDark ? QColor(28, 32, 40) : QColor(236, 234, 228);
    const QColor ink = lightOnDark ? QColor(240, 240, 235) : QColor(20, 20, 24);
    shot.picture.fill(ground);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(height);
    // The metrics come from the same font object the painter gets, so the rectangle fits the words
    // even if Qt has to substitute another font.
    const QFontMetrics metrics(font);
    QPainter painter(&shot.picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(ink);
    QPoint origin(size.width() / 7, size.height() / 3);
    for (const QString &line : lines) {
        // drawText() takes the baseline, while `origin` is the top left of the line, so the ascent
        // is added.
        painter.drawText(origin + QPoint(0, metrics.ascent()), line);
        // Uniting with an empty QRect gives the other one, so the first line needs no special
        // case.
        shot.text |= QRect(origin, QSize(metrics.horizontalAdvance(line), metrics.height()));
        origin.ry() += metrics.lineSpacing();
    }
    return shot;
}

} // namespace

class TestBlurOcr : public QObject {
    Q_OBJECT

    std::unique_ptr<Reader> m_reader;
    // Every row saves under the same name here and overwrites the file of the row before.
    QTemporaryDir m_dir;

    QStringList read(const QList<QImage> &images) { return m_reader->read(images); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString program = tesseract();
        // A skip in initTestCase() skips all the tests of the class, so none of them meets an
        // empty `m_reader`.
        if (program.isEmpty())
            QSKIP("tesseract with Russian and English data is not installed (scripts/install-deps test installs it)");
        m_reader = std::make_unique<Reader>(program);
    }

    void blurredTextIsUnreadable_data()
    {
        // At either picture size the rows mix small and large text, and light on dark with dark on
        // light.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("lightOnDark");
        const QSize hd(1920, 1080);
        const QSize uhd(3840, 2160);
        QTest::newRow("caption 72 px, 1080p") << hd << QStringList{QStringLiteral("Текстура пропала 1080p")} << 72 << false;
        QTest::newRow("chat 12 px, 1080p") << hd << QStringList{QStringLiteral("Nickname Vasilisa2007"),
                                                                 QStringLiteral("Телефон 89161234567")}
                                           << 12 << true;
        QTest::newRow("name 24 px, 1080p") << hd << QStringList{QStringLiteral("Игрок Бородач написал")} << 24 << true;
        QTest::newRow("address 40 px, 1080p") << hd << QStringList{QStringLiteral("Moscow Tverskaya 1305")} << 40 << false;
        QTest::newRow("chat 16 px, 4K") << uhd << QStringList{QStringLiteral("DarkKnight: позвони 89035550199"),
                                                              QStringLiteral("Frostbite: email anna.petrova")}
                                        << 16 << false;
        QTest::newRow("nickname 48 px, 4K") << uhd << QStringList{QStringLiteral("Никнейм Shadowhunter 4471")} << 48 << true;
        QTest::newRow("card 96 px, 4K") << uhd << QStringList{QStringLiteral("4276 3800 5512 9034")} << 96 << false;
        QTest::newRow("title 120 px, 4K") << uhd << QStringList{QStringLiteral("Пароль Qwerty")} << 120 << true;
    }

    void blurredTextIsUnreadable()
    {
        QFETCH(QSize, size);
        QFETCH(QStringList, lines);
        QFETCH(int, height);
        QFETCH(bool, lightOnDark);
        const Screenshot shot = screenshot(size, lines, height, lightOnDark);
        QStringList words;
        for (const QString &line : lines)
            words << line.split(u' ', Qt::SkipEmptyParts);

        // Room around the text for the reader and for rounding in the drag: 12 px text gets 8 px,
        // 120 px text gets 40.
        const int margin = std::max(8, height / 3);
        const QRect around = shot.text.adjusted(-margin, -margin, margin, margin);
        const QStringList first = read({shot.picture.copy(around)});
        QCOMPARE(first.size(), 1);
        // All the words must be found, in order, before anything is blurred. Otherwise finding
        // none at the end would prove only that the reader cannot read this text.
        QCOMPARE(wordsFound(words, first.first()), words);

        kv::MarkingWindow window(shot.picture, {});
        window.show();
        // The drag needs a window that is laid out, since toWidget() turns picture coordinates
        // into places on the canvas.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.toolButton(kv::MarkCanvas::Tool::Blur)->click();
        QWidget *canvas = window.canvas();
        // Rounding to whole widget pixels can move the corners a little, so the marked region need
        // not equal `around`.
        const auto at = [&](const QPointF &p) { return window.canvas()->toWidget(p).toPoint(); };
        QTest::mousePress(canvas, Qt::LeftButton, {}, at(around.topLeft()));
        QTest::mouseMove(canvas, at(around.center()));
        QTest::mouseMove(canvas, at(around.bottomRight()));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(around.bottomRight()));
        QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(window.marks().size(), 1);
        // toAlignedRect() rounds outwards to whole pixels. The region is taken from the mark the
        // window kept, not from the drag asked for, and must hold all the text for the result to
        // mean anything.
        const QRect region = window.marks().first().box().toAlignedRect() & shot.picture.rect();
        QVERIFY2(region.contains(shot.text), qPrintable(QStringLiteral("the blur %1,%2 %3x%4 must cover the text %5,%6 %7x%8")
                                                             .arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height())
                                                             .arg(shot.text.x()).arg(shot.text.y()).arg(shot.text.width()).arg(shot.text.height())));

        const QString file = m_dir.filePath(QStringLiteral("kept.png"));
        QVERIFY(window.markedPicture().save(file));
        const QImage kept(file);
        // The region is in coordinates of the original picture, so it fits the file only if the
        // size is unchanged.
        QCOMPARE(kept.size(), size);
        // A margin of the picture around the region, as a reader would crop it.
        const QImage crop = kept.copy(region.adjusted(-margin, -margin, margin, margin))
                                .convertToFormat(QImage::Format_Grayscale8);
        QStringList how;
        // readerViews() fills `how` with a label for each view. Views, labels and texts are
        // matched by position, hence the check of the counts before the loop.
        const QList<QImage> seen = readerViews(crop, how);
        const QStringList texts = read(seen);
        QCOMPARE(texts.size(), seen.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // A single word found in any view fails the row, and the message says which view gave
            // it away.
            const QStringList found = wordsFound(words, texts[i]);
            QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1: read \"%2\", found %3")
                                                     .arg(how[i], texts[i].simplified(), found.join(u' '))));
        }
    }
};

QTEST_MAIN(TestBlurOcr)
#include "tst_blur_ocr.moc"
