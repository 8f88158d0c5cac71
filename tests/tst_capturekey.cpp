/*
 * Puts key combinations written as text through kv::parseCaptureKey. Accepted ones go on to
 * kv::x11Keys, whose keysym and modifier mask must match X's own constants; refused ones must
 * throw kv::Failure with the exact sentence for their reason. Each test takes its rows from the
 * _data slot of the same name, which Qt Test calls first.
 */
#include "base/Failure.h"
#include "capture/CaptureKey.h"
#include "capture/X11Keys.h"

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
        // Held as uint because Qt Test checks a value's type against that of its column; bare
        // enumerators in the rows below are converted for the same reason. Alt is expected as Mod1
        // and Meta as Mod4.
        const uint ctrl = XCB_MOD_MASK_CONTROL, alt = XCB_MOD_MASK_1, shift = XCB_MOD_MASK_SHIFT;
        QTest::newRow("the default") << defaultText() << uint(XK_s) << (ctrl | alt | shift);
        QTest::newRow("a function key with Meta") << "Meta+F9" << uint(XK_F9) << uint(XCB_MOD_MASK_4);
        QTest::newRow("F24, the last that stands alone") << "F24" << uint(XK_F24) << 0u;
        QTest::newRow("F35 with Ctrl") << "Ctrl+F35" << uint(XK_F35) << ctrl;
        QTest::newRow("F9 alone") << "F9" << uint(XK_F9) << 0u;
        QTest::newRow("F12 with Ctrl and Shift") << "Ctrl+Shift+F12" << uint(XK_F12) << (ctrl | shift);
        QTest::newRow("Pause alone") << "Pause" << uint(XK_Pause) << 0u;
        QTest::newRow("Print alone") << "Print" << uint(XK_Print) << 0u;
        QTest::newRow("Print with Shift") << "Shift+Print" << uint(XK_Print) << shift;
        QTest::newRow("Scroll Lock") << "ScrollLock" << uint(XK_Scroll_Lock) << 0u;
        QTest::newRow("a letter with Alt") << "Alt+x" << uint(XK_x) << alt;
        QTest::newRow("a letter with Meta") << "Meta+p" << uint(XK_p) << uint(XCB_MOD_MASK_4);
        QTest::newRow("a digit") << "Alt+5" << uint(XK_5) << alt;
        QTest::newRow("punctuation") << "Ctrl+," << uint(XK_comma) << ctrl;
        QTest::newRow("Page Down") << "Ctrl+Shift+PgDown" << uint(XK_Next) << (ctrl | shift);
    }

    void grabbedAs()
    {
        QFETCH(QString, text);
        QFETCH(uint, keysym);
        QFETCH(uint, modifiers);
        const QKeySequence keys = kv::parseCaptureKey(text);
        // parseCaptureKey refuses a sequence, as refused_data shows, so element 0 is the whole
        // key.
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
        // QKeySequence reads this as two combinations, so the refusal comes from their number and
        // not from an unknown name.
        QTest::newRow("a sequence") << "Ctrl+K, Ctrl+D" << "give one combination, not a sequence of them";
        QTest::newRow("a key without keysym") << "Ctrl+Media Play" << "that key cannot be grabbed";
        // Keys that type or act in a game: taken from the game and from the text typed.
        const QString typing = QStringLiteral("it needs Ctrl, Alt or Meta, unless it is Pause, Print, "
                                              "Scroll Lock or F1 to F24, which type nothing");
        QTest::newRow("a letter") << "e" << typing;
        QTest::newRow("a capital letter") << "Shift+a" << typing;
        QTest::newRow("Return") << "Return" << typing;
        QTest::newRow("Tab") << "Tab" << typing;
        QTest::newRow("Space") << "Space" << typing;
        QTest::newRow("a digit") << "5" << typing;
        QTest::newRow("Page Down with Shift") << "Shift+PgDown" << typing;
        QTest::newRow("Escape") << "Esc" << typing;
        // The other side of the F24 row in grabbedAs_data. Ctrl+F35 passes there, so the limit at
        // F24 concerns keys without a modifier.
        QTest::newRow("F25") << "F25" << typing;
    }

    void refused()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        try {
            kv::parseCaptureKey(text);
            // QFAIL returns from the test, so a combination that is let through ends here. An
            // exception of another type is not caught below and fails the test too.
            QFAIL("accepted");
        } catch (const kv::Failure &failure) {
            QCOMPARE(failure.message(), QStringLiteral("the capture key \"%1\" cannot be used: %2").arg(text, why));
        }
    }

private:
    // Portable text is the same in every language, so the default goes through the same parser as
    // the typed rows.
    static QString defaultText() { return kv::defaultCaptureKey().toString(QKeySequence::PortableText); }
};

QTEST_MAIN(TestCaptureKey)
#include "tst_capturekey.moc"
