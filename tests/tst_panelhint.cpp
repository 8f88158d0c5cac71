/*
 * Sets the capture and clip keys from command line arguments, opens the main window and checks
 * that its tool tips name those keys and no replaced default. The keys are shared by the whole
 * process and must be set before the window is built, as the program does.
 */
#include "app/CommandLine.h"
#include "capture/CaptureKey.h"
#include "widgets/DropPanel.h"
#include "ui/Unit1.h"

#include <QLabel>
#include <QtTest>

// The screenshot panel's tool tip tells a tester what the panel can do, with the capture key
// in force as the command line set it.
class TstPanelHint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every row. Without it the Pause key of the third row would still
    // be in force in the fourth, which expects the default capture key.
    void init()
    {
        kv::setCaptureKey(kv::defaultCaptureKey());
        kv::setClipKey(kv::defaultClipKey());
    }
    void namesTheCaptureKey_data();
    void namesTheCaptureKey();
};

void TstPanelHint::namesTheCaptureKey_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("clipKey");

    // Each row names both keys, so that changing one is seen to leave the other alone.
    QTest::addRow("the default keys") << QStringList() << "Ctrl+Alt+Shift+S" << "Ctrl+Alt+Shift+C";
    QTest::addRow("a given key") << QStringList{"--capture-key=Meta+F9"} << "Meta+F9" << "Ctrl+Alt+Shift+C";
    QTest::addRow("a given key without modifiers") << QStringList{"--capture-key=Pause"} << "Pause" << "Ctrl+Alt+Shift+C";
    QTest::addRow("a given clip key") << QStringList{"--clip-key=Meta+F10"} << "Ctrl+Alt+Shift+S" << "Meta+F10";
}

void TstPanelHint::namesTheCaptureKey()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    QFETCH(QString, clipKey);
    // As the program starts: the command line first, then the windows.
    const kv::CommandLine line = kv::parseCommandLine(arguments);
    QCOMPARE(line.action, kv::CommandLine::Action::Run);
    // Empty means the option was not given, and the default set by init() stays.
    if (!line.captureKey.isEmpty())
        kv::setCaptureKey(line.captureKey);
    if (!line.clipKey.isEmpty())
        kv::setClipKey(line.clipKey);
    TForm1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString tip = window.Panel1->toolTip();
    QVERIFY2(tip.startsWith(key + QStringLiteral(" — ")), qPrintable(tip));
    // Left out for the default key, which the tip has just been required to begin with.
    if (key != QLatin1String("Ctrl+Alt+Shift+S"))
        QVERIFY2(!tip.contains(QLatin1String("Ctrl+Alt+Shift+S")), qPrintable(tip));
    // The line break before the key requires the clip's hint to begin a line of its own.
    QVERIFY2(tip.contains(u'\n' + clipKey + QStringLiteral(" — клип")), qPrintable(tip));
    if (clipKey != QLatin1String("Ctrl+Alt+Shift+C"))
        QVERIFY2(!tip.contains(QLatin1String("Ctrl+Alt+Shift+C")), qPrintable(tip));
    QVERIFY2(window.replayStatus->toolTip().contains(clipKey + QStringLiteral(" — ")),
             qPrintable(window.replayStatus->toolTip()));
    for (const char *also : {"F2", "двойной щелчок", "Ctrl+V", "Shift+Insert", "перетащить"})
        QVERIFY2(tip.contains(QString::fromUtf8(also)), qPrintable(tip));
    QCOMPARE(window.captureNotice(), QString());
}

QTEST_MAIN(TstPanelHint)
#include "tst_panelhint.moc"
