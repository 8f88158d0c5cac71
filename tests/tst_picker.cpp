#include "widgets/ErrorBoxText.h"
#include "base/Failure.h"
#include "picture/Picture.h"
#include "widgets/DropPanel.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"
#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

const QColor red(220, 20, 20), blue(20, 20, 220), green(20, 200, 20);

bool writePicture(const QString &path, const QColor &colour, const QSize &size = QSize(50, 40))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool shows(const QColor &colour)
{
    const QImage grabbed = Form1->Image1->grab().toImage();
    const QRgb c = grabbed.pixel(grabbed.width() / 2, grabbed.height() / 2);
    return qAbs(qRed(c) - colour.red()) < 30 && qAbs(qGreen(c) - colour.green()) < 30
        && qAbs(qBlue(c) - colour.blue()) < 30;
}

// What the picture layer says about a file it cannot read.
QString loadFailure(const QString &path)
{
    try {
        kv::Picture::load(path);
    } catch (const kv::Failure &failure) {
        return failure.message();
    }
    return QString();
}

enum class Answer { Cancel, Confirm };

// Presses "Выбрать скриншот" (the handler itself, so a failure reaches the test) and answers
// the dialog; returns the failure's message, empty when the action went through.
QString pick(Answer answer, const QString &path = QString())
{
    QTimer::singleShot(0, [answer, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        if (answer == Answer::Confirm) {
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        } else {
            dialog->reject();
        }
    });
    try {
        Form1->Button1Click();
    } catch (const kv::Failure &failure) {
        return failure.message();
    }
    return QString();
}

} // namespace

class TestPicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void cancelBeforeAnyFile();
    void cancelInSameBugRereadsFile();
    void cancelAfterNextTakesPreviousScreenshot();
    void failedLoad_data();
    void failedLoad();
    void buttonShowsFailureInErrorBox();
    void dropActsAsConfirmedChoice();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    QByteArray report() const;

    QTemporaryDir *m_dir = nullptr;
    QString m_startDir;
};

void TestPicker::initTestCase()
{
    m_startDir = QDir::currentPath();
    createWindows();
    Form2->show();
    Form2->nomer->setText(QStringLiteral("7"));
    Form1->show();
}

void TestPicker::cleanupTestCase()
{
    destroyWindows();
}

// Each case starts as the program does: a new list, the preview visible and empty, and a
// picture dialog that has never confirmed anything.
void TestPicker::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const kv::ReportFile reportFile(QStringLiteral("index.html"));
    reportFile.writeHeader(
        kv::ReportBlocks::header({QStringLiteral("7"), QStringLiteral("Игра"),
                                  QStringLiteral("Тестер"), QStringLiteral("01.01.2027")}));
    Form1->startList(reportFile);
    Form1->bugnomer->setText(QStringLiteral("Баг № 7-1"));
    delete Form1->OpenPictureDialog1;
    Form1->OpenPictureDialog1 = new kv::TOpenPictureDialog(Form1);
    Form1->Image1->setPicture(nullptr);
    Form1->Image1->show();
    shotpath.clear();
}

void TestPicker::cleanup()
{
    QDir::setCurrent(m_startDir);
    delete m_dir;
    m_dir = nullptr;
}

QByteArray TestPicker::report() const
{
    QFile f(file(QStringLiteral("index.html")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestPicker::cancelBeforeAnyFile()
{
    Form1->Image1->hide();
    QCOMPARE(pick(Answer::Cancel), QString());
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(!Form1->Image1->picture());
    QVERIFY(shotpath.isEmpty());
    QVERIFY(Form1->OpenPictureDialog1->FileName().isEmpty());
}

// The file is read afresh: what is on disk at the second press is what shows.
void TestPicker::cancelInSameBugRereadsFile()
{
    const QString shot = file(QStringLiteral("shot.png"));
    QVERIFY(writePicture(shot, red));
    QCOMPARE(pick(Answer::Confirm, shot), QString());
    QCOMPARE(shotpath, shot);
    QVERIFY(shows(red));

    QVERIFY(writePicture(shot, blue));
    QCOMPARE(pick(Answer::Cancel), QString());
    QCOMPARE(shotpath, shot);
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(shows(blue));
}

void TestPicker::cancelAfterNextTakesPreviousScreenshot()
{
    const QString shot = file(QStringLiteral("first bug.bmp"));
    QVERIFY(writePicture(shot, green));
    QCOMPARE(pick(Answer::Confirm, shot), QString());
    Form1->Button2Click();
    QVERIFY(!Form1->Image1->isVisible());
    QVERIFY(shotpath.isEmpty());

    QCOMPARE(pick(Answer::Cancel), QString());
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(shows(green));
    QCOMPARE(shotpath, shot);

    const QString heading = Form1->bugnomer->text();
    Form1->Button2Click();
    const QByteArray secondBlock
        = kv::ReportBlocks::bug(heading, kv::imageSource(QStringLiteral("first bug.bmp")),
                                QString(), Form1->stepen->currentText());
    QVERIFY(report().endsWith(secondBlock));
    QCOMPARE(report().count("<img src=\"first bug.bmp\">"), 2);
}

void TestPicker::failedLoad_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("newBug");

    const QByteArray png = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::black);
        image.save(&buffer, "PNG");
        return bytes;
    }();

    for (const bool newBug : {true, false}) {
        const char *when = newBug ? "new bug: " : "same bug: ";
        QTest::addRow("%sextension not in the list", when) << "shot.gif" << png << newBug;
        QTest::addRow("%sno extension", when) << "shot" << png << newBug;
        QTest::addRow("%smissing file", when) << "" << QByteArray() << newBug;
        QTest::addRow("%sPNG named .jpg", when) << "shot.jpg" << png << newBug;
        QTest::addRow("%sdamaged png", when)
            << "shot.png" << QByteArray("\x89PNG\r\n\x1a\n garbage") << newBug;
        QTest::addRow("%stext named .bmp", when) << "shot.bmp" << QByteArray("hello") << newBug;
    }
}

// A pick that fails keeps the bug's screenshot as it was, and the picture area shows that
// screenshot: the earlier pick of the same bug, or nothing on a new bug (never the previous
// bug's picture, which the page would not show). The dialog keeps the failed name, so a cancel
// tries it again.
void TestPicker::failedLoad()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, newBug);

    const QString good = file(QStringLiteral("good.png"));
    QVERIFY(writePicture(good, red));
    QCOMPARE(pick(Answer::Confirm, good), QString());
    const std::shared_ptr<kv::Picture> shown = Form1->Image1->picture();
    if (newBug)
        Form1->Button2Click();
    const QString kept = newBug ? QString() : good;

    const QString bad = file(name.isEmpty() ? QStringLiteral("missing.png") : name);
    if (!name.isEmpty())
        QVERIFY(writeBytes(bad, content));
    const QString expected = loadFailure(bad);
    QVERIFY(!expected.isEmpty());

    QCOMPARE(pick(Answer::Confirm, bad), expected);
    QVERIFY(Form1->Image1->isVisible());
    if (newBug) {
        QVERIFY(!Form1->Image1->picture());
    } else {
        QCOMPARE(Form1->Image1->picture(), shown);
        QVERIFY(shows(red));
    }
    QCOMPARE(shotpath, kept);
    QCOMPARE(Form1->OpenPictureDialog1->FileName(), bad);

    QCOMPARE(pick(Answer::Cancel), expected);
    QCOMPARE(shotpath, kept);
}

// Through the button the failure ends in the error box, and the window stays usable.
void TestPicker::buttonShowsFailureInErrorBox()
{
    const QString bad = file(QStringLiteral("notes.txt"));
    QVERIFY(writeBytes(bad, "text"));
    QString boxText;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        dialog->selectFile(bad);
        static_cast<QDialog *>(dialog)->accept();
    });
    Form1->Button1->click();
    QCOMPARE(boxText, kv::errorBoxText(loadFailure(bad)));
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(shotpath.isEmpty());
}

// A file dropped onto the screenshot panel is taken as if it had been confirmed in the dialog.
void TestPicker::dropActsAsConfirmedChoice()
{
    const QString dropped = file(QStringLiteral("dropped.png"));
    QVERIFY(writePicture(dropped, green));
    Form1->Image1->hide();
    Q_EMIT Form1->Panel1->fileDropped(dropped);
    QTRY_COMPARE(shotpath, dropped);
    QVERIFY(Form1->Image1->isVisible());
    QVERIFY(shows(green));
    QCOMPARE(Form1->OpenPictureDialog1->FileName(), dropped);

    QVERIFY(writePicture(dropped, blue));
    QCOMPARE(pick(Answer::Cancel), QString());
    QVERIFY(shows(blue));
    QCOMPARE(shotpath, dropped);

    const QString bad = file(QStringLiteral("dropped.tif"));
    QVERIFY(writeBytes(bad, "II*"));
    QString boxText;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(5);
    Q_EMIT Form1->Panel1->fileDropped(bad);
    QTRY_VERIFY(!boxText.isEmpty());
    QCOMPARE(boxText, kv::errorBoxText(loadFailure(bad)));
    QCOMPARE(shotpath, dropped);
    QVERIFY(shows(blue));
    QCOMPARE(Form1->OpenPictureDialog1->FileName(), bad);
}

QTEST_MAIN(TestPicker)
#include "tst_picker.moc"
