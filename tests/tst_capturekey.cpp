#include "base/Failure.h"
#include "capture/CaptureKey.h"
#include "capture/ScreenCapture.h"

#include <QtTest>

#include <X11/keysym.h>
#include <xcb/xproto.h>

// The capture key as the X server is asked to grab it, and the all-black picture that a
// screen read which was not allowed gives.
class TestCaptureKey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void grabbedAs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<uint>("modifiers");
        const uint ctrl = XCB_MOD_MASK_CONTROL, alt = XCB_MOD_MASK_1, shift = XCB_MOD_MASK_SHIFT;
        QTest::newRow("the default") << defaultText() << uint(XK_s) << (ctrl | alt | shift);
        QTest::newRow("a function key with Meta") << "Meta+F9" << uint(XK_F9) << uint(XCB_MOD_MASK_4);
        QTest::newRow("F35") << "F35" << uint(XK_F35) << 0u;
        QTest::newRow("Pause alone") << "Pause" << uint(XK_Pause) << 0u;
        QTest::newRow("a digit") << "Alt+5" << uint(XK_5) << alt;
        QTest::newRow("punctuation") << "Ctrl+," << uint(XK_comma) << ctrl;
        QTest::newRow("Page Down") << "Shift+PgDown" << uint(XK_Next) << shift;
        QTest::newRow("Scroll Lock") << "ScrollLock" << uint(XK_Scroll_Lock) << 0u;
    }

    void grabbedAs()
    {
        QFETCH(QString, text);
        QFETCH(uint, keysym);
        QFETCH(uint, modifiers);
        const QKeySequence keys = kv::parseCaptureKey(text);
        const kv::X11Keys x11 = kv::x11Keys(keys[0]);
        QCOMPARE(x11.keysym, keysym);
        QCOMPARE(uint(x11.modifiers), modifiers);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        QTest::newRow("nothing") << "" << "it is not a key combination";
        QTest::newRow("an unknown key") << "Ctrl+Frob" << "it is not a key combination";
        QTest::newRow("a sequence") << "Ctrl+K, Ctrl+D" << "give one combination, not a sequence of them";
        QTest::newRow("a key without keysym") << "Ctrl+Media Play" << "that key cannot be grabbed";
    }

    void refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        try {
            kv::parseCaptureKey(text);
            QFAIL("accepted");
        } catch (const kv::Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("the capture key \"%1\" cannot be used: %2").arg(text, why));
        }
    }

    void allBlack_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("black");
        QImage black(64, 48, QImage::Format_RGB32);
        black.fill(Qt::black);
        QImage transparentBlack(8, 8, QImage::Format_ARGB32);
        transparentBlack.fill(Qt::transparent);
        QImage onePixel = black;
        onePixel.setPixel(63, 47, qRgb(0, 0, 1));
        QTest::newRow("black") << black << true;
        QTest::newRow("transparent") << transparentBlack << true;
        QTest::newRow("one dark blue pixel in the corner") << onePixel << false;
    }

    void allBlack()
    {
        QFETCH(QImage, image);
        QFETCH(bool, black);
        QCOMPARE(kv::ScreenCapture::isAllBlack(image), black);
    }

private:
    static QString defaultText() { return kv::defaultCaptureKey().toString(QKeySequence::PortableText); }
};

QTEST_MAIN(TestCaptureKey)
#include "tst_capturekey.moc"
