#include "capture/Win32GlobalShortcut.h"

#include <QKeySequence>
#include <QtTest>

// The capture key registered with the system: a combination another program holds gives the
// tester the notice and leaves nothing registered, and it can be had once that program lets
// it go. Both "programs" here are shortcuts of this one, which the system tells apart alike.
class TestWin32GlobalShortcut : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void heldByAnother()
    {
        const QKeyCombination keys = QKeySequence(QStringLiteral("Ctrl+Alt+Shift+F11"))[0];
        kv::Win32GlobalShortcut holder;
        kv::Win32GlobalShortcut ours;
        QCOMPARE(holder.grab(keys), QString());
        QVERIFY(holder.isGrabbed());
        QCOMPARE(ours.grab(keys), QStringLiteral("Клавиша снимка Ctrl+Alt+Shift+F11 занята другой программой: снимок "
                                                 "по ней делается, только пока активно окно Kvetchpad."));
        QVERIFY(!ours.isGrabbed());
        holder.release();
        QVERIFY(!holder.isGrabbed());
        QCOMPARE(ours.grab(keys), QString());
        QVERIFY(ours.isGrabbed());
    }

    // A grab takes the place of the one before, which another program may then have.
    void grabReplacesTheKeyBefore()
    {
        const QKeyCombination first = QKeySequence(QStringLiteral("Ctrl+Alt+Shift+F10"))[0];
        const QKeyCombination second = QKeySequence(QStringLiteral("Ctrl+Alt+Shift+F9"))[0];
        kv::Win32GlobalShortcut ours;
        kv::Win32GlobalShortcut other;
        QCOMPARE(ours.grab(first), QString());
        QCOMPARE(ours.grab(second), QString());
        QCOMPARE(other.grab(first), QString());
        QVERIFY(!other.grab(second).isEmpty());
    }

    void keyWithoutCode()
    {
        kv::Win32GlobalShortcut ours;
        QCOMPARE(ours.grab(QKeySequence(QStringLiteral("Ctrl+Media Play"))[0]).left(15), QStringLiteral("Клавиши снимка "));
        QVERIFY(!ours.isGrabbed());
    }
};

QTEST_GUILESS_MAIN(TestWin32GlobalShortcut)
#include "tst_win32globalshortcut.moc"
