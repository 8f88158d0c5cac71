#include "widgets/SpeedButton.h"

#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

// A window like the working windows: two edits with the question-mark button between them.
struct ButtonWindow {
    // Must stay the first member: the others are created as its children, in declaration order,
    // and its destructor deletes them.
    QWidget window;
    QLineEdit *first = new QLineEdit(&window);
    kv::SpeedButton *button = new kv::SpeedButton(&window);
    QLineEdit *second = new QLineEdit(&window);

    ButtonWindow()
    {
        window.resize(240, 60);
        first->setGeometry(8, 8, 80, 21);
        // The odd side of 33 leaves 17 spare pixels around a 16-pixel glyph, so the centred glyph
        // starts at 17 / 2 = 8, the position face_data() expects.
        button->setGeometry(100, 4, 33, 33);
        second->setGeometry(140, 8, 80, 21);
    }
};

// Clicks through the window system, as a user's click arrives, at a point of the widget.
static void clickAt(QWidget *widget, Qt::MouseButton button = Qt::LeftButton)
{
    // The event goes to the native window, so the point has to be in window coordinates: the
    // centre 16,16 of the button in ButtonWindow becomes 116,20. The window must have been shown
    // before, because windowHandle() is null until the native window exists.
    const QPoint point = widget->mapTo(widget->window(), widget->rect().center());
    QTest::mouseClick(widget->window()->windowHandle(), button, {}, point);
}

class SpeedButtonTest : public QObject {
    Q_OBJECT

    QImage rawGlyph;

private Q_SLOTS:
    void initTestCase()
    {
        kv::SpeedButton::glyphImages();
        // The glyph is read on the start window's first paint: by Qt's own BMP reader, without
        // the image format plugins, which would bring Qt Svg into every start.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY2(!mapped.contains("/imageformats/"), mapped.constData());
        QImageReader reader(QStringLiteral(":/kvetchpad/help-glyph.bmp"), "bmp");
        rawGlyph = reader.read().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!rawGlyph.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(rawGlyph.size(), QSize(32, 16));
    }

    void transparentPixels_data()
    {
        QTest::addColumn<int>("image");
        QTest::newRow("normal") << 0;
        QTest::newRow("disabled") << 1;
    }
    // Exactly the bottom-left colour lets the face through; every other pixel keeps its colour.
    void transparentPixels()
    {
        QFETCH(int, image);
        // The key colour is read once from the whole strip, at 0,15, so the disabled glyph is
        // judged by the same colour as the normal one.
        const QRgb background = rawGlyph.pixel(0, rawGlyph.height() - 1);
        QCOMPARE(QColor(background), QColor(128, 128, 0));

        // ARGB32 is not premultiplied, so the colour of an opaque pixel can be compared directly
        // once its alpha has been checked.
        const QImage processed = kv::SpeedButton::glyphImages()[image].toImage().convertToFormat(
            QImage::Format_ARGB32);
        QCOMPARE(processed.size(), QSize(16, 16));
        int transparent = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Shifts into the right half of the strip: pixel 3,5 of the disabled image comes
                // from 19,5 of the raw bitmap.
                const QRgb raw = rawGlyph.pixel(image * 16 + x, y);
                const QRgb shown = processed.pixel(x, y);
                const QByteArray where = QByteArray::number(x) + "," + QByteArray::number(y);
                if (raw == background) {
                    ++transparent;
                    QVERIFY2(qAlpha(shown) == 0, where.constData());
                } else {
                    QVERIFY2(qAlpha(shown) == 255, where.constData());
                    QCOMPARE(QColor(shown).rgb(), QColor(raw).rgb());
                }
            }
        }
        // A glyph has 16 x 16 = 256 pixels. Requiring some, but not all, to be transparent proves
        // that both branches of the loop were exercised.
        QVERIFY(transparent > 0 && transparent < 256);
    }

    void face_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("image");
        QTest::addColumn<QPoint>("glyphAt");
        QTest::addColumn<QPalette::ColorRole>("topLeftEdge");
        QTest::newRow("raised") << true << false << 0 << QPoint(8, 8) << QPalette::Light;
        // Holding the button adds one to both glyph coordinates and turns the top left edge dark.
        QTest::newRow("held") << true << true << 0 << QPoint(9, 9) << QPalette::Shadow;
        QTest::newRow("disabled") << false << false << 1 << QPoint(8, 8) << QPalette::Light;
    }
    // The glyph sits centred on the face (one pixel down and right while held), the face shows
    // through its transparent pixels, and the bevel is lit from the top left unless held.
    void face()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, held);
        QFETCH(int, image);
        QFETCH(QPoint, glyphAt);
        QFETCH(QPalette::ColorRole, topLeftEdge);

        ButtonWindow w;
        w.button->setEnabled(enabled);
        // Sets the held look without a mouse event, so the painting is tested apart from the click
        // logic.
        w.button->setDown(held);
        // grab() renders the widget even though the window is never shown in this test.
        const QImage shot = w.button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), QSize(33, 33));
        const QPalette palette = w.button->palette();
        QCOMPARE(QColor(shot.pixel(0, 0)).rgb(), palette.color(topLeftEdge).rgb());

        const QImage glyph = kv::SpeedButton::glyphImages()[image].toImage().convertToFormat(
            QImage::Format_ARGB32);
        // A disabled button takes its face from the Disabled colour group, which may differ from
        // the Active one.
        const QColor face = palette.color(enabled ? QPalette::Active : QPalette::Disabled,
                                          QPalette::Button);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb g = glyph.pixel(x, y);
                const QColor expected = qAlpha(g) == 0 ? face : QColor(g);
                // While held, glyph pixel 0,0 is looked up at 9,9 of the grab; otherwise at 8,8.
                QCOMPARE(QColor(shot.pixel(glyphAt + QPoint(x, y))).rgb(), expected.rgb());
            }
        }
    }

    // The button reacts to the mouse only and never takes the focus away from the edits.
    void mouseOnly()
    {
        ButtonWindow w;
        w.window.show();
        w.window.activateWindow();
        // The keyboard steps below send to QApplication::focusWidget(), which is null as long as
        // no window of the program is active.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.first->setFocus();
        QSignalSpy clicks(w.button, &QAbstractButton::clicked);

        QCOMPARE(w.button->focusPolicy(), Qt::NoFocus);
        QVERIFY(w.button->text().isEmpty());
        QVERIFY(w.button->toolTip().isEmpty());
        QVERIFY(w.button->shortcut().isEmpty());

        clickAt(w.button);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(QApplication::focusWidget(), w.first);

        clickAt(w.button, Qt::RightButton);
        QCOMPARE(clicks.count(), 1);

        // Four steps take the focus round the two edits twice, so a button in the tab chain would
        // be reached. Space and Return are sent at each stop because they could otherwise trigger
        // a button.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget() != w.button);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QCOMPARE(clicks.count(), 1);
    }

    // Sunken exactly while the mouse holds it; the click comes on release.
    void heldWhilePressed()
    {
        ButtonWindow w;
        w.window.show();
        // Exposure is enough here, since mouse delivery through the handle doesn't depend on the
        // window being active.
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy clicks(w.button, &QAbstractButton::clicked);
        QWindow *window = w.window.windowHandle();
        // The button's geometry is relative to its parent, which is the window itself, so this
        // centre needs no mapping.
        const QPoint centre = w.button->geometry().center();

        QTest::mousePress(window, Qt::LeftButton, {}, centre);
        QVERIFY(w.button->isDown());
        QCOMPARE(clicks.count(), 0);
        QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
        QVERIFY(!w.button->isDown());
        QCOMPARE(clicks.count(), 1);
    }
};

QTEST_MAIN(SpeedButtonTest)
#include "tst_speedbutton.moc"
