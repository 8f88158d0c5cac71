#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "widgets/ErrorBoxText.h"
#include "widgets/TOpenPictureDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

// The picker driven by the keyboard alone, as a tester confirms a file with Return: a special
// file named like a picture (a folder's name only opens the folder) must fail at once with its message, and the one Return that
// confirmed it must not start the picker again. A load that freezes the window lets keys pile
// up; the error box and the focused "Выбрать скриншот" button each take one, which opens the
// dialog on the same failing name again.
namespace {

// Counts the picture dialogs shown; any beyond the first is cancelled, so that a picker that
// starts again cannot hang the test.
class DialogCounter : public QObject {
public:
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QFileDialog *>(watched)) {
            ++shown;
            if (shown > 1)
                QTimer::singleShot(0, watched, [dialog = static_cast<QFileDialog *>(watched)] { dialog->reject(); });
        }
        return false;
    }
};

} // namespace

class PickerKeysTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_startDir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        createWindows();
        Form2->show();
        const kv::ReportFile report(QStringLiteral("index.html"));
        report.writeHeader(kv::ReportBlocks::header(
            {QStringLiteral("7"), QStringLiteral("Игра"), QStringLiteral("Тестер"), QStringLiteral("01.01.2027")}));
        Form1->startList(report);
        Form1->show();
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_dir.filePath("zero.png")));
        QCOMPARE(mkfifo(QFile::encodeName(m_dir.filePath("pipe.jpg")).constData(), 0600), 0);
    }

    void cleanupTestCase()
    {
        destroyWindows();
        QDir::setCurrent(m_startDir);
    }

    void returnConfirmsOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addRow("link to /dev/zero") << "zero.png" << "Not a regular file";
        QTest::addRow("named pipe") << "pipe.jpg" << "Not a regular file";
    }
    void returnConfirmsOnce()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(name);
        delete Form1->OpenPictureDialog1;
        Form1->OpenPictureDialog1 = new kv::TOpenPictureDialog(Form1);
        shotpath.clear();

        DialogCounter counter;
        qApp->installEventFilter(&counter);
        QStringList boxes;
        QElapsedTimer took;
        // The file loads while the window answers, so the box comes once the load has failed.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(field != nullptr);
            field->setText(path);
            answer.start(5);
            took.start();
            QTest::keyClick(field, Qt::Key_Return);
        });
        Form1->Button1->setFocus();
        QTest::keyClick(Form1->Button1, Qt::Key_Return);
        QTRY_VERIFY(!boxes.isEmpty());
        // Whatever the keys left behind gets its turn.
        QTest::qWait(300);
        answer.stop();
        qApp->removeEventFilter(&counter);

        QCOMPARE(counter.shown, 1);
        QCOMPARE(boxes, QStringList(kv::errorBoxText(QStringLiteral("Cannot open file \"%1\". %2").arg(path, reason))));
        QVERIFY(shotpath.isEmpty());
        // At once: nothing is read from the special file.
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
    }
};

QTEST_MAIN(PickerKeysTest)
#include "tst_pickerkeys.moc"
