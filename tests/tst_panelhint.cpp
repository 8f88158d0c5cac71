#include "app/CommandLine.h"
#include "capture/CaptureKey.h"
#include "widgets/DropPanel.h"
#include "ui/Unit1.h"

#include <QtTest>

// The screenshot panel's tool tip tells a tester what the panel can do, with the capture key
// in force as the command line set it.
class TstPanelHint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { kv::setCaptureKey(kv::defaultCaptureKey()); }
    void namesTheCaptureKey_data();
    void namesTheCaptureKey();
};

void TstPanelHint::namesTheCaptureKey_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("key");

    QTest::addRow("the default key") << QStringList() << "Ctrl+Alt+Shift+S";
    QTest::addRow("a given key") << QStringList{"--capture-key=Meta+F9"} << "Meta+F9";
    QTest::addRow("a given key without modifiers") << QStringList{"--capture-key=Pause"} << "Pause";
}

void TstPanelHint::namesTheCaptureKey()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, key);
    // As the program starts: the command line first, then the windows.
    const kv::CommandLine line = kv::parseCommandLine(arguments);
    QCOMPARE(line.action, kv::CommandLine::Action::Run);
    if (!line.captureKey.isEmpty())
        kv::setCaptureKey(line.captureKey);
    TForm1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString tip = window.Panel1->toolTip();
    QVERIFY2(tip.startsWith(key + QStringLiteral(" — ")), qPrintable(tip));
    if (key != QLatin1String("Ctrl+Alt+Shift+S"))
        QVERIFY2(!tip.contains(QLatin1String("Ctrl+Alt+Shift+S")), qPrintable(tip));
    for (const char *also : {"F2", "двойной щелчок", "Ctrl+V", "Shift+Insert", "перетащить"})
        QVERIFY2(tip.contains(QString::fromUtf8(also)), qPrintable(tip));
    QCOMPARE(window.captureNotice(), QString());
}

QTEST_MAIN(TstPanelHint)
#include "tst_panelhint.moc"
