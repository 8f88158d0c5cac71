/*
 * Drives the marking window end to end and judges its blur by OCR. Each data row is painted by
 * screenshot(), which also returns where its letters lie, so the drag and the final check know the
 * text's place. read() runs the OCR over a batch of images, and wordsFound() turns its text into
 * the expected words that came through, using plain() and similarity(). The same two serve both
 * halves: before the blur every word must be found, afterwards none. gaussian() and binarized()
 * make the harder variants in between. initTestCase() has to set the OCR's path before read() is
 * called.
 */
#include "widgets/marking/MarkingWindow.h"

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

// A word counts as read when the OCR's word is this alike to it.
constexpr double foundSimilarity = 0.75;

// Letters the OCR takes for one another across the two alphabets count as the same letter, so
// that "1080р" read with a Cyrillic "р" is still "1080p".
QString plain(const QString &word)
{
    // The two strings run in parallel: the letter at a place in the first becomes the one at the
    // same place in the second, so they must stay equally long. Both "е" and "ё" become "e", and
    // "з" becomes the digit 3.
    static const QString cyrillic = QStringLiteral("аеорсухкмтнвёзпг");
    static const QString latin = QStringLiteral("aeopcyxkmthbe3nr");
    QString out;
    // Lowering comes first because the table holds small letters only. "Телефон" becomes
    // "teлeфoh": letters without a twin stay Cyrillic.
    for (QChar c : word.toLower()) {
        if (!c.isLetterOrNumber())
            continue;
        const qsizetype i = cyrillic.indexOf(c);
        out += i >= 0 ? latin[i] : c;
    }
    return out;
}

// Edit distance as a share of the longer word, from 0 for nothing in common to 1 for equal.
// "1080p" against "1080" needs one edit in five letters, 1 - 1/5 = 0.8, and counts as read; two
// edits in seven letters give about 0.71 and do not.
double similarity(const QString &a, const QString &b)
{
    // Two empty words would divide zero by zero below.
    if (a.isEmpty() && b.isEmpty())
        return 1;
    // One row of the distance table is kept: before round i, row[j] is the number of edits between
    // the first i - 1 letters of a and the first j of b.
    std::vector<qsizetype> row(std::size_t(b.size() + 1));
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // diagonal carries the previous round's value for j - 1, which row[j - 1] no longer holds
        // once it has been overwritten; above saves the next one in time.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1,
                                            diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return 1.0 - double(row[std::size_t(b.size())]) / double(std::max(a.size(), b.size()));
}

// The expected words the OCR's text contains, each compared with every word read.
QStringList wordsFound(const QStringList &expected, const QString &read)
{
    QStringList readWords;
    for (const QString &w : read.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        readWords << plain(w);
    QStringList found;
    // The result keeps the order and the repeats of expected, so a full reading equals the
    // expected list itself and can be compared with it directly.
    for (const QString &word : expected) {
        const QString want = plain(word);
        for (const QString &got : readWords) {
            if (similarity(want, got) >= foundSimilarity) {
                found << word;
                break;
            }
        }
    }
    return found;
}

// A separable Gaussian over a grey picture.
QImage gaussian(const QImage &grey, double sigma)
{
    // Three sigmas hold nearly all of the bell: sigma 3 gives radius 9 and 19 weights, sigma 12
    // gives 36 and 73. Sigma must be above zero, since the weights divide by its square.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> kernel(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[std::size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double &k : kernel)
        k /= sum;
    const int w = grey.width();
    const int h = grey.height();
    std::vector<double> across(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[std::size_t(i + radius)] * line[std::clamp(x + i, 0, w - 1)];
            across[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
        }
    }
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[std::size_t(i + radius)] * across[std::size_t(std::clamp(y + i, 0, h - 1)) * std::size_t(w) + std::size_t(x)];
            line[x] = uchar(std::clamp(int(std::lround(v)), 0, 255));
        }
    }
    return out;
}

// Black and white split halfway between the darkest and the lightest grey: how a reader lifts
// faint letters out of a smudge.
QImage binarized(const QImage &grey)
{
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            darkest = std::min<int>(darkest, line[x]);
            lightest = std::max<int>(lightest, line[x]);
        }
    }
    // Rounding up keeps two neighbouring greys apart: for 40 and 41 the middle is 41, so 40 turns
    // black and 41 white, where a middle of 40 would turn both white. A picture of one grey comes
    // out all white.
    const int middle = (darkest + lightest + 1) / 2;
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *in = grey.constScanLine(y);
        uchar *line = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] = in[x] < middle ? 0 : 255;
    }
    return out;
}

// One screenshot of the table: lines of text on a plain ground, somewhere inside it.
struct Screenshot {
    QImage picture;
    QRect text;
};

Screenshot screenshot(const QSize &size, const QStringList &lines, int height, bool lightOnDark)
{
    Screenshot shot;
    shot.picture = QImage(size, QImage::Format_RGB32);
    const QColor ground = lightOnDark ? QColor(28, 32, 40) : QColor(236, 234, 228);
    const QColor ink = lightOnDark ? QColor(240, 240, 235) : QColor(20, 20, 24);
    shot.picture.fill(ground);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(height);
    const QFontMetrics metrics(font);
    QPainter painter(&shot.picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(ink);
    QPoint origin(size.width() / 7, size.height() / 3);
    for (const QString &line : lines) {
        painter.drawText(origin + QPoint(0, metrics.ascent()), line);
        shot.text |= QRect(origin, QSize(metrics.horizontalAdvance(line), metrics.height()));
        origin.ry() += metrics.lineSpacing();
    }
    return shot;
}

} // namespace

class TestBlurOcr : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tesseract;

    // What Tesseract reads in each of `images`, each framed in a margin of its own ground
    // (a corner's grey) and enlarged only where its letters would be too small for it. One run reads them
    // all, as pages, so that the language data is loaded once.
    QStringList read(const QList<QImage> &images)
    {
        QStringList files;
        for (const QImage &image : images) {
            QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
            // A crop 20 pixels high is enlarged ceil(64 / 20) = 4 times to 80; one of 64 or more
            // stays as it is. The factor is whole and the same for width and height.
            if (grey.height() < 64) {
                const int factor = int(std::ceil(64.0 / grey.height()));
                grey = grey.scaled(grey.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            QImage framed(grey.size() + QSize(80, 80), QImage::Format_Grayscale8);
            framed.fill(grey.pixelColor(0, 0));
            QPainter(&framed).drawImage(40, 40, grey);
            files << m_dir.filePath(QStringLiteral("page%1.png").arg(files.size()));
            // A failure in here gives an empty list instead of empty texts. Callers check the
            // count first, so an OCR that did not run cannot pass for one that read nothing.
            if (!framed.save(files.last()))
                return {};
        }
        QFile list(m_dir.filePath(QStringLiteral("pages.txt")));
        if (!list.open(QIODevice::WriteOnly) || list.write((files.join(u'\n') + u'\n').toUtf8()) < 0)
            return {};
        list.close();
        QProcess ocr;
        // One thread: on a busy machine its own threads only slow each other down.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        ocr.setProcessEnvironment(environment);
        // Mode 6 takes the page as one block of text, and "stdout" as the output name sends the
        // text to the pipe read below.
        ocr.start(m_tesseract, {list.fileName(), QStringLiteral("stdout"), QStringLiteral("-l"),
                                QStringLiteral("rus+eng"), QStringLiteral("--psm"), QStringLiteral("6")});
        if (!ocr.waitForFinished(300000) || ocr.exitCode() != 0)
            return {};
        // Tesseract puts a form feed between pages.
        QStringList pages = QString::fromUtf8(ocr.readAllStandardOutput()).split(u'\f');
        // A form feed after the last page leaves one empty piece too many: 24 images give 25
        // pieces.
        if (pages.size() == images.size() + 1 && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages.size() == images.size() ? pages : QStringList();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
        if (m_tesseract.isEmpty())
            QSKIP("tesseract is not installed (scripts/install-deps test installs it)");
        QProcess languages;
        languages.start(m_tesseract, {QStringLiteral("--list-langs")});
        QVERIFY(languages.waitForFinished(30000));
        const QString list = QString::fromUtf8(languages.readAllStandardOutput() + languages.readAllStandardError());
        if (!list.contains(QStringLiteral("rus")) || !list.contains(QStringLiteral("eng")))
            QSKIP("tesseract has no Russian or English data (tesseract-ocr-rus, tesseract-ocr-eng)");
        QVERIFY(m_dir.isValid());
    }

    void blurredTextIsUnreadable_data()
    {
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
        // Groups of four digits set a strict bar: with one digit misread the likeness is still 1 -
        // 1/4 = 0.75, which counts as read.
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

        // Height 12 gives the least margin of 8, height 120 gives 40, so the drag starts and ends
        // clear of the letters.
        const int margin = std::max(8, height / 3);
        const QRect around = shot.text.adjusted(-margin, -margin, margin, margin);
        const QStringList first = read({shot.picture.copy(around)});
        QCOMPARE(first.size(), 1);
        QCOMPARE(wordsFound(words, first.first()), words);

        kv::MarkingWindow window(shot.picture, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.toolButton(kv::MarkCanvas::Tool::Blur)->click();
        QWidget *canvas = window.canvas();
        // Maps a picture point to the canvas, asked anew for each event. toPoint() rounds to whole
        // widget pixels, so the drawn box can differ slightly from around; this is why the region
        // is taken from the mark later on.
        const auto at = [&](const QPointF &p) { return window.canvas()->toWidget(p).toPoint(); };
        QTest::mousePress(canvas, Qt::LeftButton, {}, at(around.topLeft()));
        QTest::mouseMove(canvas, at(around.center()));
        QTest::mouseMove(canvas, at(around.bottomRight()));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(around.bottomRight()));
        QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QCOMPARE(window.marks().size(), 1);
        // Grown to whole pixels and cut to the picture, so a box partly over the edge still gives
        // a region that can be cropped.
        const QRect region = window.marks().first().box().toAlignedRect() & shot.picture.rect();
        // Letters left outside the blur would be read back and blamed on its strength; this tells
        // a misplaced box apart.
        QVERIFY2(region.contains(shot.text), qPrintable(QStringLiteral("the blur %1,%2 %3x%4 must cover the text %5,%6 %7x%8")
                                                             .arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height())
                                                             .arg(shot.text.x()).arg(shot.text.y()).arg(shot.text.width()).arg(shot.text.height())));

        const QString file = m_dir.filePath(QStringLiteral("kept.png"));
        QVERIFY(window.markedPicture().save(file));
        const QImage kept(file);
        QCOMPARE(kept.size(), size);
        // A margin of the picture around the region, as a reader would crop it.
        const QImage crop = kept.copy(region.adjusted(-margin, -margin, margin, margin))
                                .convertToFormat(QImage::Format_Grayscale8);
        // seen and how grow in step, two entries each per pass, so that a text's index also names
        // its reading: 3 sizes x 4 sigmas x 2 make 24.
        QList<QImage> seen;
        QStringList how;
        for (const int divisor : {1, 2, 4}) {
            const QImage scaled = divisor == 1 ? crop
                                               : crop.scaled(crop.size() / divisor, Qt::IgnoreAspectRatio,
                                                             Qt::SmoothTransformation);
            // Sigma counts pixels of the scaled crop, so 12 at a quarter reaches as wide as 48 in
            // the kept picture. 0 means no smoothing and must not reach gaussian().
            for (const double sigma : {0.0, 3.0, 6.0, 12.0}) {
                const QImage smoothed = sigma > 0 ? gaussian(scaled, sigma) : scaled;
                seen << smoothed << binarized(smoothed);
                how << QStringLiteral("1/%1, sigma %2").arg(divisor).arg(sigma)
                    << QStringLiteral("1/%1, sigma %2, black and white").arg(divisor).arg(sigma);
            }
        }
        const QStringList texts = read(seen);
        // Has to come before the loop: an empty list from a failed run would leave it nothing to
        // check, and the row would pass.
        QCOMPARE(texts.size(), seen.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QStringList found = wordsFound(words, texts[i]);
            // One word found in one of the readings fails the row; the message says which size and
            // smoothing let it through.
            QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1: read \"%2\", found %3")
                                                     .arg(how[i], texts[i].simplified(), found.join(u' '))));
        }
    }
};

QTEST_MAIN(TestBlurOcr)
#include "tst_blur_ocr.moc"
