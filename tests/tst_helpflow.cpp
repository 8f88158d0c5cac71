#include "widgets/Application.h"
#include "picture/Picture.h"
#include "widgets/SpeedButton.h"
#include "widgets/TImage.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A click as the window system delivers it: to whatever lies on top at that point, and not at
// all to a window that a modal one blocks.
void clickAt(QWidget *widget)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
}

// Runs `steps` once `window` is the active modal window; whatever they leave open is closed
// afterwards, so a failed check cannot leave the test waiting in a modal loop.
void whenActive(TForm *window, std::function<void()> steps)
{
    QTimer::singleShot(0, window, [window, steps = std::move(steps)] {
        [&] {
            QTRY_COMPARE(QApplication::activeWindow(), window);
            steps();
        }();
        while (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->done(0);
        if (window->isVisible())
            window->close();
    });
}

void closeHelp(const QString &how)
{
    if (how == QLatin1String("cancel"))
        clickAt(Form4->Button3);
    else
        Form4->close();
}

// The bug entry window's contents that the help window must leave alone.
struct BugEntryState {
    QString heading;
    QString description;
    int severity = -1;
    std::shared_ptr<kv::Picture> picture;
    bool previewShown = false;
    QString screenshot;

    static BugEntryState now()
    {
        return {Form1->bugnomer->text(), Form1->opisanie->toPlainText(),
                Form1->stepen->currentIndex(), Form1->Image1->picture(),
                Form1->Image1->isVisible(), shotpath};
    }
    bool operator==(const BugEntryState &) const = default;
};

} // namespace

class HelpFlowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString previousDir;

private Q_SLOTS:
    void initTestCase()
    {
        kv::setUpApplication();
        previousDir = QDir::currentPath();
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir::setCurrent(dir->path()));
        createWindows();
        Form2->show();
        QTRY_COMPARE(QApplication::activeWindow(), Form2);
    }

    void cleanup()
    {
        destroyWindows();
        QDir::setCurrent(previousDir);
        dir.reset();
    }

    void fromStartWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Отмена") << "cancel";
        QTest::newRow("close box") << "close box";
    }
    // Opened twice from the start window: it takes no input meanwhile and is just as it was,
    // and usable, once the help window is gone.
    void fromStartWindow()
    {
        QFETCH(QString, how);
        const QStringList fields{"12", QStringLiteral("Игра"), QStringLiteral("Вася"), "1.1.2007"};
        QLineEdit *edits[] = {Form2->nomer, Form2->imya, Form2->tester, Form2->data};
        for (int i = 0; i < 4; ++i)
            edits[i]->setText(fields[i]);
        QSignalSpy startClicks(Form2->SpeedButton1, &QAbstractButton::clicked);
        QSignalSpy createClicks(Form2->Button3, &QPushButton::clicked);

        for (int round = 0; round < 2; ++round) {
            bool helpShown = false;
            whenActive(Form4, [&] {
                helpShown = Form4->isVisible();
                clickAt(Form2->Button3);
                clickAt(Form2->SpeedButton1);
                closeHelp(how);
            });
            clickAt(Form2->SpeedButton1);

            QVERIFY(helpShown);
            QCOMPARE(startClicks.count(), round + 1);
            QCOMPARE(createClicks.count(), 0);
            QVERIFY(!Form4->isVisible());
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
            QTRY_COMPARE(QApplication::activeWindow(), Form2);
        }
        for (int i = 0; i < 4; ++i)
            QCOMPARE(edits[i]->text(), fields[i]);
        QVERIFY(!Form2->endpanel->isVisible());
        QVERIFY(!QFile::exists(QStringLiteral("index.html")));
        QVERIFY(!Form1->isVisible());
    }

    void fromBugEntryWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Отмена") << "cancel";
        QTest::newRow("close box") << "close box";
    }
    // Opened over the bug entry window, which is itself modal over the start window: neither
    // takes input until the help window is gone, and the bug on screen is untouched.
    void fromBugEntryWindow()
    {
        QFETCH(QString, how);
        QImage shot(40, 30, QImage::Format_RGB32);
        shot.fill(Qt::darkGreen);
        QVERIFY(shot.save(QStringLiteral("shot.bmp"), "BMP"));
        Form2->nomer->setText(QStringLiteral("12"));

        QSignalSpy startHelpClicks(Form2->SpeedButton1, &QAbstractButton::clicked);
        QSignalSpy entryHelpClicks(Form1->SpeedButton1, &QAbstractButton::clicked);
        QSignalSpy nextClicks(Form1->Button2, &QPushButton::clicked);
        BugEntryState before;
        BugEntryState after;
        bool helpShown = false;
        bool entryStillShown = false;
        QByteArray reportWhileOpen;

        whenActive(Form1, [&] {
            Form1->opisanie->setPlainText(QStringLiteral("Жук\r\nупал"));
            Form1->stepen->setCurrentIndex(4);
            Form1->Image1->setPicture(kv::Picture::load(QStringLiteral("shot.bmp")));
            Form1->Image1->show();
            shotpath = QDir::current().absoluteFilePath(QStringLiteral("shot.bmp"));
            before = BugEntryState::now();
            QFile report(QStringLiteral("index.html"));
            QVERIFY(report.open(QIODevice::ReadOnly));
            reportWhileOpen = report.readAll();

            whenActive(Form4, [&] {
                helpShown = Form4->isVisible();
                clickAt(Form1->SpeedButton1);
                clickAt(Form1->Button2);
                clickAt(Form2->SpeedButton1);
                closeHelp(how);
            });
            clickAt(Form1->SpeedButton1);

            QTRY_COMPARE(QApplication::activeWindow(), Form1);
            after = BugEntryState::now();
            entryStillShown = Form1->isVisible();
        });
        clickAt(Form2->Button3);

        QVERIFY(helpShown);
        QCOMPARE(entryHelpClicks.count(), 1);
        QCOMPARE(nextClicks.count(), 0);
        QCOMPARE(startHelpClicks.count(), 0);
        QVERIFY(entryStillShown);
        QCOMPARE(after.heading, QStringLiteral("Баг № 12-1"));
        QVERIFY(before.picture);
        QVERIFY(after == before);
        QFile report(QStringLiteral("index.html"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        QCOMPARE(report.readAll(), reportWhileOpen);
    }

    // Once a list is finished the completion panel lies over the question-mark button: a click
    // there reaches the panel, not the button.
    void finishedListCoversHelpButton()
    {
        QSignalSpy helpClicks(Form2->SpeedButton1, &QAbstractButton::clicked);
        whenActive(Form1, [] { clickAt(Form1->Button3); });
        clickAt(Form2->Button3);
        QVERIFY(Form2->endpanel->isVisible());
        QVERIFY(!Form1->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), Form2);

        bool helpShown = false;
        QTimer::singleShot(0, Form4, [&] {
            helpShown = Form4->isVisible();
            if (helpShown)
                Form4->close();
        });
        clickAt(Form2->SpeedButton1);
        QCoreApplication::processEvents();

        QCOMPARE(helpClicks.count(), 0);
        QVERIFY(!helpShown);
        QVERIFY(!Form4->isVisible());
        QVERIFY(Form2->isVisible());
    }
};

QTEST_MAIN(HelpFlowTest)
#include "tst_helpflow.moc"
