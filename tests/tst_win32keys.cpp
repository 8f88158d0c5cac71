#include "capture/Win32Keys.h"

#include <QKeySequence>
#include <QtTest>

// The capture and clip keys as RegisterHotKey is asked for them: the virtual-key code and the
// MOD_ flags. A wrong code registers another key than the one the tester chose, and that key is
// then taken from the game.
class TestWin32Keys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registeredAs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("virtualKey");
        QTest::addColumn<uint>("modifiers");
        const uint alt = 0x1, ctrl = 0x2, shift = 0x4, win = 0x8;
        QTest::newRow("the capture key") << "Ctrl+Alt+Shift+S" << 0x53u << (ctrl | alt | shift);
        QTest::newRow("the clip key") << "Ctrl+Alt+Shift+C" << 0x43u << (ctrl | alt | shift);
        QTest::newRow("a lower-case letter") << "Alt+x" << 0x58u << alt;
        QTest::newRow("a digit") << "Alt+5" << 0x35u << alt;
        QTest::newRow("Meta is the Windows key") << "Meta+F9" << 0x78u << win;
        QTest::newRow("F1") << "F1" << 0x70u << 0u;
        QTest::newRow("F24, the last") << "F24" << 0x87u << 0u;
        QTest::newRow("Pause") << "Pause" << 0x13u << 0u;
        QTest::newRow("Print with Shift") << "Shift+Print" << 0x2cu << shift;
        QTest::newRow("Scroll Lock") << "ScrollLock" << 0x91u << 0u;
        QTest::newRow("Page Down") << "Ctrl+Shift+PgDown" << 0x22u << (ctrl | shift);
        QTest::newRow("Insert") << "Ctrl+Ins" << 0x2du << ctrl;
        QTest::newRow("Space") << "Ctrl+Space" << 0x20u << ctrl;
        QTest::newRow("a comma, the same key on every layout") << "Ctrl+," << 0xbcu << ctrl;
        QTest::newRow("a minus") << "Ctrl+-" << 0xbdu << ctrl;
    }

    void registeredAs()
    {
        QFETCH(QString, text);
        QFETCH(uint, virtualKey);
        QFETCH(uint, modifiers);
        const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
        QCOMPARE(keys.count(), 1);
        const kv::Win32Keys win32 = kv::win32Keys(keys[0]);
        QCOMPARE(win32.virtualKey, virtualKey);
        QCOMPARE(win32.modifiers, modifiers);
    }

    // Keys without a code of their own on every layout, which canGrabKey then turns down.
    void noCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("F25, past the virtual keys") << "Ctrl+F25";
        QTest::newRow("a semicolon, elsewhere on other layouts") << "Ctrl+;";
        QTest::newRow("a media key") << "Ctrl+Media Play";
        QTest::newRow("a Cyrillic letter") << QStringLiteral("Ctrl+Ж");
    }

    void noCode()
    {
        QFETCH(QString, text);
        const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
        QCOMPARE(keys.count(), 1);
        QCOMPARE(kv::win32Keys(keys[0]).virtualKey, 0u);
    }
};

QTEST_GUILESS_MAIN(TestWin32Keys)
#include "tst_win32keys.moc"
