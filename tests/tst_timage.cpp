/*
 * Tests how kv::TImage paints pictures over its parent panel and which drops kv::DropPanel takes.
 * The painting tests build a picture with known colours, usually save it and load it back through
 * kv::Picture, then grab the panel and probe single pixels; a strong panel colour marks the places
 * the control left unpainted. One test feeds in a picture that throws while drawing and counts the
 * error boxes that follow. The drop test sends drag events straight to a panel and watches its
 * signal.
 */
#include "widgets/ErrorBoxText.h"
#include "base/Failure.h"
#include "picture/ImagePicture.h"
#include "picture/Picture.h"
#include "widgets/DropPanel.h"
#include "widgets/TImage.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <algorithm>

namespace {

// Each quarter colour differs from this magenta by at least 225 in some channel, far more than the
// tolerances used with near(), so picture and panel can't be mistaken for each other.
const QColor panelColour(255, 0, 255);
const QColor topLeft(220, 30, 30), topRight(30, 200, 30), bottomLeft(30, 30, 220),
    bottomRight(230, 230, 40);

// A picture split into four coloured quarters, so a grab shows where each part ended up.
QImage quarters(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // Right and bottom quarters take the remainder of an odd size: 333 x 77 splits into 166 + 167
    // columns and 38 + 39 rows. The whole image has to be covered, since a new QImage starts with
    // undefined pixels.
    const int w = size.width(), h = size.height(), hw = w / 2, hh = h / 2;
    p.fillRect(0, 0, hw, hh, topLeft);
    p.fillRect(hw, 0, w - hw, hh, topRight);
    p.fillRect(0, hh, hw, h - hh, bottomLeft);
    p.fillRect(hw, hh, w - hw, h - hh, bottomRight);
    return image;
}

// Compares channel by channel, because JPEG compression and scaling shift colours slightly. Checks
// for the panel colour pass 10 instead, as the panel is painted directly.
bool near(QRgb actual, const QColor &expected, int tolerance = 40)
{
    return qAbs(qRed(actual) - expected.red()) <= tolerance
        && qAbs(qGreen(actual) - expected.green()) <= tolerance
        && qAbs(qBlue(actual) - expected.blue()) <= tolerance;
}

QString describe(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The screenshot area laid out as in the bug entry window: the picture control at 8,32 on a
// panel whose colour must show wherever the control paints nothing.
struct Stage {
    // Declared before image, so that it exists when the control is created as its child; it also
    // deletes the control.
    QWidget panel;
    kv::TImage *image;

    Stage()
        : image(new kv::TImage(&panel))
    {
        panel.resize(273, 281);
        QPalette palette = panel.palette();
        palette.setColor(QPalette::Window, panelColour);
        panel.setPalette(palette);
        // Makes the panel fill itself with the palette colour before the control paints on top.
        panel.setAutoFillBackground(true);
        image->setGeometry(8, 32, 256, 240);
        panel.show();
    }

    QImage area()
    {
        // Grabs the panel, not the control, so that unpainted places show what lies behind. The
        // rectangle equals the control's geometry, so 0,0 of the result is the control's own
        // corner.
        return panel.grab(QRect(8, 32, 256, 240)).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// A picture whose fault shows only when it is drawn.
class FaultyPicture : public kv::Picture {
public:
    // An ordinary, non-empty size, so that the picture gives no sign of its fault before draw()
    // runs.
    QSize size() const override { return {10, 10}; }
    void draw(QPainter &, const QRect &) const override
    {
        throw kv::PictureError(QStringLiteral("JPEG error #42"));
    }
};

} // namespace

class TestTImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fillsWholeArea_data();
    void fillsWholeArea();
    void iconSitsUnscaledTopLeft_data();
    void iconSitsUnscaledTopLeft();
    void emptyShowsPanel();
    void replacedPictureIsDrawn();
    void thinLinesFadeNotVanish_data();
    void thinLinesFadeNotVanish();
    void drawFaultReportedOnce();
    void panelDrops_data();
    void panelDrops();

private:
    // Shared by all the tests and removed with the test object; each test uses file names of its
    // own so that none reads another's picture.
    QTemporaryDir m_dir;
};

void TestTImage::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestTImage::fillsWholeArea_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // The smallest size that still has four quarters of one pixel each, and so the strongest
    // enlargement.
    QTest::newRow("tiny bitmap") << "tiny.bmp" << QSize(2, 2);
    QTest::newRow("exact size png") << "exact.png" << QSize(256, 240);
    QTest::newRow("large png") << "large.png" << QSize(1600, 1200);
    QTest::newRow("wide jpeg") << "wide.jpg" << QSize(1000, 20);
    // Covers both a picture far narrower than the area and an extension that isn't in lower case.
    QTest::newRow("tall jpeg, capital extension") << "tall.JPEG" << QSize(20, 700);
    QTest::newRow("odd-sized bitmap") << "odd.bmp" << QSize(333, 77);
}

// Whatever its size and shape, the picture is stretched over exactly the 256 x 240 area:
// each quarter lands in its own quarter and no panel colour is left anywhere.
void TestTImage::fillsWholeArea()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QString path = m_dir.filePath(file);
    // The null format lets Qt choose the encoder by the file's extension, and quality 100 keeps
    // JPEG losses within the tolerance of near().
    QVERIFY(quarters(size).save(path, nullptr, 100));

    Stage stage;
    stage.image->setPicture(kv::Picture::load(path));
    const QImage grabbed = stage.area();
    QCOMPARE(grabbed.size(), QSize(256, 240));

    // The four corners and the centres of the four quarters. A quarter of the area is 128 x 120,
    // so its centre lies 64,60 from its corner.
    const struct {
        QPoint at;
        QColor colour;
    } probes[] = {
        {{0, 0}, topLeft},         {{255, 0}, topRight},      {{0, 239}, bottomLeft},
        {{255, 239}, bottomRight}, {{64, 60}, topLeft},       {{192, 60}, topRight},
        {{64, 180}, bottomLeft},   {{192, 180}, bottomRight},
    };
    for (const auto &probe : probes) {
        const QRgb actual = grabbed.pixel(probe.at);
        QVERIFY2(near(actual, probe.colour),
                 qPrintable(QStringLiteral("pixel %1,%2 is %3")
                                .arg(probe.at.x())
                                .arg(probe.at.y())
                                .arg(describe(actual))));
    }
    // The narrow tolerance keeps blended borders from counting as panel: halfway between the red
    // and the blue quarter the colour is about 125,30,125, whose red is still 130 short of the
    // panel's.
    for (int y = 0; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x)
            QVERIFY2(!near(grabbed.pixel(x, y), panelColour, 10),
                     qPrintable(QStringLiteral("panel shows at %1,%2").arg(x).arg(y)));
}

void TestTImage::iconSitsUnscaledTopLeft_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
    QTest::newRow("48") << 48;
}

void TestTImage::iconSitsUnscaledTopLeft()
{
    QFETCH(int, side);
    const QString path = m_dir.filePath(QStringLiteral("icon%1.ico").arg(side));
    QVERIFY(quarters(QSize(side, side)).save(path, "ICO"));

    Stage stage;
    stage.image->setPicture(kv::Picture::load(path));
    const QImage grabbed = stage.area();

    // Unscaled means that the icon's corners fall on exact pixels: for a side of 16, pixel 15,15
    // still belongs to the icon and 16,16 is panel already.
    QVERIFY(near(grabbed.pixel(0, 0), topLeft));
    QVERIFY(near(grabbed.pixel(side - 1, 0), topRight));
    QVERIFY(near(grabbed.pixel(0, side - 1), bottomLeft));
    QVERIFY(near(grabbed.pixel(side - 1, side - 1), bottomRight));
    QVERIFY2(near(grabbed.pixel(side, side), panelColour, 10),
             qPrintable(describe(grabbed.pixel(side, side))));
    QVERIFY(near(grabbed.pixel(side, 0), panelColour, 10));
    QVERIFY(near(grabbed.pixel(0, side), panelColour, 10));
    // The far corner of the area would be covered if the icon were stretched as other pictures
    // are.
    QVERIFY(near(grabbed.pixel(255, 239), panelColour, 10));
}

void TestTImage::emptyShowsPanel()
{
    Stage stage;
    QVERIFY(!stage.image->picture());
    const QImage grabbed = stage.area();
    // Every seventh pixel in both directions gives 37 x 35 samples spread over the area, enough to
    // notice anything painted there.
    for (int y = 0; y < grabbed.height(); y += 7)
        for (int x = 0; x < grabbed.width(); x += 7)
            QVERIFY2(near(grabbed.pixel(x, y), panelColour, 10),
                     qPrintable(QStringLiteral("%1,%2 is %3")
                                    .arg(x)
                                    .arg(y)
                                    .arg(describe(grabbed.pixel(x, y)))));
}

// A second picture replaces the first on screen, and clearing brings the panel back.
void TestTImage::replacedPictureIsDrawn()
{
    const QString first = m_dir.filePath(QStringLiteral("first.png"));
    const QString second = m_dir.filePath(QStringLiteral("second.bmp"));
    QImage blue(10, 10, QImage::Format_RGB32);
    blue.fill(bottomLeft);
    QVERIFY(quarters(QSize(40, 40)).save(first));
    QVERIFY(blue.save(second));

    Stage stage;
    stage.image->setPicture(kv::Picture::load(first));
    // Pixel 250,10 lies in the top right quarter of the stretched picture. The three states give
    // it three different colours, so a leftover from the previous state would be seen.
    QVERIFY(near(stage.area().pixel(250, 10), topRight));
    stage.image->setPicture(kv::Picture::load(second));
    QVERIFY(near(stage.area().pixel(250, 10), bottomLeft));
    // A null picture is the way to clear the control, and it returns to the state
    // emptyShowsPanel() tests.
    stage.image->setPicture(nullptr);
    QVERIFY(near(stage.area().pixel(250, 10), panelColour, 10));
}

void TestTImage::thinLinesFadeNotVanish_data()
{
    QTest::addColumn<bool>("held");
    // The same drawing is tried once as an image held in memory and once loaded from a file,
    // because the two reach the control through different calls.
    QTest::newRow("held pixels (pasted or marked)") << true;
    QTest::newRow("png file") << false;
}

// A large screenshot shrunk into the area keeps its thin lines, such as a mark's outline, as
// fainter lines wherever they fall between the area's pixels: each pixel is the mean of what
// it covers, not one sample that most lines miss.
void TestTImage::thinLinesFadeNotVanish()
{
    QFETCH(bool, held);
    QImage picture(3840, 2160, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const int lines = 15;
    for (int i = 0; i < lines; ++i) {
        // One area pixel covers 3840 / 256 = 15 picture columns. The step of 151 is 10 * 15 + 1,
        // so each line starts one column further into its area pixel, and the 15 lines try all 15
        // offsets.
        const int x = 600 + i * 151;
        for (int y = 0; y < picture.height(); ++y) {
            picture.setPixel(x, y, qRgb(230, 0, 0));
            picture.setPixel(x + 1, y, qRgb(230, 0, 0));
        }
    }
    Stage stage;
    if (held) {
        stage.image->setPicture(std::make_shared<kv::ImagePicture>(picture));
    } else {
        const QString path = m_dir.filePath(QStringLiteral("lines.png"));
        QVERIFY(picture.save(path));
        stage.image->setPicture(kv::Picture::load(path));
    }
    const QImage grabbed = stage.area();
    // Two picture pixels in fifteen: a tint of about a seventh, a third of it at the least.
    const int least = 255 * 2 / 15 / 3;
    for (int i = 0; i < lines; ++i) {
        // x + 1 is the middle of the two-pixel line. The last line covers columns 2714 and 2715;
        // 2715 / 15 = 181, but its first column still falls in area pixel 180, hence the search
        // one pixel to either side.
        const int x = int((600 + i * 151 + 1) * 256.0 / 3840);
        int tint = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            const QRgb p = grabbed.pixel(std::clamp(x + dx, 0, 255), 120);
            // Red minus green is 0 for white and grey, so only the line's colour counts, not a
            // change in brightness.
            tint = std::max(tint, qRed(p) - qGreen(p));
        }
        // The limit is 34 / 3 = 11. A line inside one area pixel gives 230 * 2 / 15, about 30, and
        // a line split between two gives each about 15, which still passes.
        QVERIFY2(tint >= least, qPrintable(QStringLiteral("line %1 at %2: tint %3").arg(i).arg(x).arg(tint)));
    }
}

// The fault reaches the error box once, after painting; the area then stays blank instead of
// failing at every repaint.
void TestTImage::drawFaultReportedOnce()
{
    QStringList boxes;
    QTimer answer;
    // Answers boxes by polling, because an open box runs an event loop of its own in which the
    // timer still fires. Every box is recorded, so an unwanted second one shows up in the count.
    connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(5);

    Stage stage;
    stage.image->setPicture(std::make_shared<FaultyPicture>());
    // The grab makes the control paint, which calls the throwing draw().
    QImage grabbed = stage.area();
    // The box opens later, from the event loop, so the check has to wait and keep events running.
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes.front(), kv::errorBoxText(QStringLiteral("JPEG error #42")));

    grabbed = stage.area();
    // Two more grabs and this repaint each give the control a chance to fail again, and
    // processEvents() lets a box that was put off appear before the count is taken.
    stage.image->repaint();
    QCoreApplication::processEvents();
    grabbed = stage.area();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(near(grabbed.pixel(128, 120), panelColour, 10));
}

// The screenshot panel around the area takes one local file; the picker judges the file itself.
void TestTImage::panelDrops_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    const QString dir = m_dir.path();
    // Starts from a new, empty file. It holds no image data at all, yet the drop is accepted,
    // since the panel doesn't look into the file.
    QFile::remove(dir + QStringLiteral("/dropped shot №1.png"));
    QFile file(dir + QStringLiteral("/dropped shot №1.png"));
    file.open(QIODevice::WriteOnly);
    file.close();
    // The folder's name ends like a picture's, so it has to be refused for being a folder and not
    // for its extension.
    QDir(dir).mkpath(QStringLiteral("folder.png"));

    QTest::newRow("one local file")
        << QList<QUrl>{QUrl::fromLocalFile(dir + QStringLiteral("/dropped shot №1.png"))}
        << QString() << true;
    // The picker is what complains about a file that is not there or not a picture.
    QTest::newRow("missing local file")
        << QList<QUrl>{QUrl::fromLocalFile(dir + QStringLiteral("/gone.jpg"))} << QString() << true;
    QTest::newRow("folder") << QList<QUrl>{QUrl::fromLocalFile(dir + QStringLiteral("/folder.png"))}
                            << QString() << false;
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(dir + QStringLiteral("/a.png")),
                                              QUrl::fromLocalFile(dir + QStringLiteral("/b.png"))}
                               << QString() << false;
    QTest::newRow("web address") << QList<QUrl>{QUrl(
        QStringLiteral("https://example.org/shot.png"))}
                                 << QString() << false;
    // The text is the path of a file that exists, but the drag carries no URL, and only URLs
    // count.
    QTest::newRow("plain text") << QList<QUrl>{} << (dir + QStringLiteral("/dropped shot №1.png"))
                                << false;
}

void TestTImage::panelDrops()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    kv::DropPanel panel(nullptr);
    panel.resize(273, 281);
    QSignalSpy dropped(&panel, &kv::DropPanel::fileDropped);
    QMimeData mime;
    // Each kind of data is set only if the row has it, so that the plain text row offers no URL
    // list.
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isEmpty())
        mime.setText(text);

    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    QCOMPARE(enter.isAccepted(), accepted);

    // Sent even when the drag was refused, although a real drag would end there: the drop handler
    // has to reject bad data by itself.
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &drop);
    QCoreApplication::processEvents();
    if (accepted) {
        // The signal may arrive during the drop or later. wait() only sees emissions made after it
        // starts, so it is called only if nothing has been counted yet.
        QVERIFY(dropped.count() == 1 || dropped.wait());
        // Checked again after the wait, so that a file reported twice fails.
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.front().front().toString(), urls.front().toLocalFile());
    } else {
        QCOMPARE(dropped.count(), 0);
    }
}

QTEST_MAIN(TestTImage)
#include "tst_timage.moc"
