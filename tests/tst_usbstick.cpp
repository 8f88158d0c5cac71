#include "base/FileSystemCalls.h"
#include "base/HeldFolder.h"
#include "capture/ScreenGrabber.h"
#include "report/DraftKeeper.h"
#include "report/ReportBlocks.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "widgets/Application.h"
#include "widgets/marking/MarkingWindow.h"
#include "FuseDisk.h"
#include "MarkingFlow.h"
#include "ModalHelpers.h"
#include "ScreenshotFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

// The whole list on a USB stick: exFAT and FAT through their FUSE drivers, which have no hard
// links, no rename that refuses to replace and no unnamed files (FAT not even permission bits),
// and the same lacks made on the local disk so that every machine runs the flow. Create over an
// old page keeps it; picked, pasted, captured and marked screenshots are saved; the program is
// killed with a bug half-written and the list is continued and finished. Every file the folder
// then holds is byte for byte what the same steps leave on the local disk.

using kv::FileSystemCalls::Call;

namespace {

const char childFolderVariable[] = "KV_USBSTICK_FOLDER";
const char childShotsVariable[] = "KV_USBSTICK_SHOTS";
const char childRefusalsVariable[] = "KV_USBSTICK_REFUSALS";
const Call calls[] = {Call::Link, Call::RenameNoReplace, Call::OpenUnnamed, Call::ChangeMode};

using Files = QMap<QString, QByteArray>;

// This test's own executable, for the first life to run. Read before the test enters its own
// mount namespace: inside a chroot, /proc/self/exe afterwards names the path outside the root.
QString &ownExecutable()
{
    static QString path;
    return path;
}


Files filesIn(const QString &folder)
{
    Files files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        files.insert(name, fileBytes(dir.filePath(name)));
    return files;
}

QImage picture(QRgb colour, const QSize &size = QSize(160, 120))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    for (int x = 0; x < size.width(); ++x)
        image.setPixel(x, x * size.height() / size.width(), qRgb(x, 255 - x, 7));
    return image;
}

void refuse(const QList<int> &refusals)
{
    for (qsizetype i = 0; i < qsizetype(std::size(calls)); ++i)
        kv::FileSystemCalls::refuse(calls[i], refusals.value(i));
}




[[noreturn]] void childFails(const QString &what)
{
    std::printf("failed: %s\n", qPrintable(what));
    std::fflush(stdout);
    ::_exit(3);
}

// The program's first life, in a process of its own: Create over the old page, four bugs with
// a picked, a pasted, a captured and a marked screenshot, a fifth typed with a pasted picture
// and kept in the draft; then it says "ready" and waits for its kill.
int runKilledProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    kv::setUpApplication();
    const QString folder = qEnvironmentVariable(childFolderVariable);
    const QString shots = qEnvironmentVariable(childShotsVariable);
    QList<int> refusals;
    for (const QString &n : qEnvironmentVariable(childRefusalsVariable).split(u',', Qt::SkipEmptyParts))
        refusals << n.toInt();
    refuse(refusals);
    std::shared_ptr<const kv::HeldFolder> held;
    if (kv::HeldFolder::open(folder, held) != 0)
        childFails(QStringLiteral("cannot open the report folder"));
    createWindows();
    Form2->setReportFolder(held);
    Form2->show();
    ErrorBoxAnswerer boxes;
    boxes.start();
    Form2->nomer->setText(QStringLiteral("13"));
    Form2->imya->setText(QStringLiteral("Игра"));
    Form2->tester->setText(QStringLiteral("Тестер"));
    Form2->data->setText(QStringLiteral("16.12.2026"));
    QTimer::singleShot(0, qApp, [&] {
        const auto next = [&](const QString &text, int severity) {
            Form1->opisanie->setPlainText(text);
            Form1->stepen->setCurrentIndex(severity);
            const QStringList errors = boxes.raisedBy(Form1->Button2);
            if (!errors.isEmpty())
                childFails(QStringLiteral("Next: ") + errors.join(u'|'));
        };
        Form1->Panel1Drop(shots + QStringLiteral("/crash.png"));
        next(QStringLiteral("выбранный"), 0);
        Form1->Panel1ImageDrop(picture(qRgb(200, 30, 30)));
        // The draft's picture is on disk: the bug's copy is made from it.
        Form1->draftKeeper()->flush();
        next(QStringLiteral("вставленный"), 1);
        auto *capture = Form1->findChild<kv::ScreenGrabber *>();
        if (capture == nullptr)
            childFails(QStringLiteral("no capture"));
        Q_EMIT capture->taken(picture(qRgb(30, 200, 30), QSize(320, 200)));
        next(QStringLiteral("снятый"), 2);
        Form1->Panel1Drop(shots + QStringLiteral("/mark.png"));
        markWithABox();
        if (!Form1->screenshotMarked())
            childFails(QStringLiteral("the screenshot was not marked"));
        next(QStringLiteral("размеченный"), 3);
        Form1->opisanie->setPlainText(QStringLiteral("недописанный"));
        Form1->stepen->setCurrentIndex(4);
        Form1->Panel1ImageDrop(picture(qRgb(30, 30, 200)));
        Form1->draftKeeper()->flush();
        if (!boxes.texts().isEmpty())
            childFails(boxes.texts().join(u'|'));
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    const QStringList errors = boxes.raisedBy(Form2->Button3);
    childFails(QStringLiteral("Create: ") + errors.join(u'|'));
}

} // namespace

class TestUsbStick : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_work;
    Files m_reference;
    QByteArray m_oldPage;

    QString shots() const { return m_work->filePath(QStringLiteral("shots")); }

    // The whole flow in `folder`, with `refusals` made in both lives of the program; the files
    // the folder holds afterwards.
    Files runFlow(const QString &folder, const QList<int> &refusals)
    {
        Files files;
        {
            QFile old(folder + QStringLiteral("/index.html"));
            if (!old.open(QIODevice::WriteOnly) || old.write(m_oldPage) != m_oldPage.size())
                return {{QStringLiteral("<error>"), "cannot write the old page"}};
        }
        QProcess first;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childFolderVariable), folder);
        environment.insert(QString::fromLatin1(childShotsVariable), shots());
        QStringList numbers;
        for (const int err : refusals)
            numbers << QString::number(err);
        environment.insert(QString::fromLatin1(childRefusalsVariable), numbers.join(u','));
        first.setProcessEnvironment(environment);
        first.start(ownExecutable(), {});
        bool ready = false;
        while (!ready && first.waitForReadyRead(120000)) {
            while (first.canReadLine()) {
                const QByteArray line = first.readLine().trimmed();
                if (line == "ready")
                    ready = true;
                else if (line.startsWith("failed"))
                    files.insert(QStringLiteral("<error>"), line);
            }
        }
        // A kill -9, however far the first life came. A life that has already ended has no
        // process id, and kill(0) would end this test's whole process group.
        if (const qint64 pid = first.processId(); pid > 0)
            ::kill(pid_t(pid), SIGKILL);
        first.waitForFinished(30000);
        if (!ready) {
            files.insert(QStringLiteral("<error>"), files.value(QStringLiteral("<error>")) + " | "
                                                        + first.errorString().toUtf8() + " | "
                                                        + first.readAllStandardError().right(3000));
            return files;
        }

        refuse(refusals);
        std::shared_ptr<const kv::HeldFolder> held;
        if (kv::HeldFolder::open(folder, held) != 0)
            return {{QStringLiteral("<error>"), "cannot open the report folder"}};
        createWindows();
        Form2->setReportFolder(held);
        Form2->show();
        QString restored;
        bool withPicture = false;
        QStringList errors;
        whenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return;
            whenModal([&](QWidget *) {
                restored = Form1->opisanie->toPlainText();
                withPicture = Form1->pastedScreenshot() != nullptr;
                ErrorBoxAnswerer boxes;
                boxes.start();
                errors = boxes.raisedBy(Form1->Button3);
                if (Form1->isVisible())
                    Form1->close();
            });
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QStringLiteral("Да"))
                    button->click();
            }
        });
        Form2->offerUnfinishedList();
        QCoreApplication::processEvents();
        destroyWindows();
        held.reset();
        refuse({});
        files = filesIn(folder);
        if (restored != QStringLiteral("недописанный") || !withPicture)
            files.insert(QStringLiteral("<error>"), "the half-written bug did not come back: " + restored.toUtf8());
        if (!errors.isEmpty())
            files.insert(QStringLiteral("<error>"), "Finish: " + errors.join(u'|').toUtf8());
        return files;
    }

private Q_SLOTS:
    void initTestCase()
    {
        kv::setUpApplication();
        m_work = std::make_unique<QTemporaryDir>();
        QVERIFY(m_work->isValid());
        QVERIFY(QDir().mkpath(shots()));
        QVERIFY(picture(qRgb(90, 90, 90)).save(shots() + QStringLiteral("/crash.png")));
        QVERIFY(picture(qRgb(250, 250, 250)).save(shots() + QStringLiteral("/mark.png")));
        kv::ReportCounters oldCounters;
        oldCounters.count(kv::Severity::Fatal);
        m_oldPage = kv::ReportBlocks::header({QStringLiteral("12"), QStringLiteral("Игра"), QStringLiteral("Тестер"),
                                              QStringLiteral("15.12.2026")})
                    + kv::ReportBlocks::bug(QStringLiteral("Баг № 12-1"), QString(), QStringLiteral("старый"),
                                            kv::severityTexts().at(4))
                    + kv::ReportBlocks::closing(oldCounters);

        // The same steps on the local disk with every call it has.
        const QString local = m_work->filePath(QStringLiteral("local"));
        QVERIFY(QDir().mkpath(local));
        m_reference = runFlow(local, {});
        QCOMPARE(m_reference.value(QStringLiteral("<error>")), QByteArray());
        QCOMPARE(m_reference.keys(),
                 QStringList({QStringLiteral("13-2.png"), QStringLiteral("13-3.png"), QStringLiteral("13-5.png"),
                              QStringLiteral("crash.png"), QStringLiteral("index-12.html"), QStringLiteral("index.html"),
                              QStringLiteral("mark-marked.png")}));
        QCOMPARE(imageSources(m_reference.value(QStringLiteral("index.html"))),
                 QStringList({QStringLiteral("crash.png"), QStringLiteral("13-2.png"), QStringLiteral("13-3.png"),
                              QStringLiteral("mark-marked.png"), QStringLiteral("13-5.png")}));
        QCOMPARE(m_reference.value(QStringLiteral("index-12.html")), m_oldPage);
        QCOMPARE(m_reference.value(QStringLiteral("crash.png")), fileBytes(shots() + QStringLiteral("/crash.png")));
        QCOMPARE(QImage::fromData(m_reference.value(QStringLiteral("13-5.png"))).convertToFormat(QImage::Format_RGB32),
                 picture(qRgb(30, 30, 200)));
    }

    void cleanupTestCase() { m_work.reset(); }

    void wholeFlow_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QList<int>>("refusals");
        QTest::newRow("local disk without what exFAT lacks")
            << "local" << QList<int>{EPERM, EINVAL, EOPNOTSUPP, 0};
        QTest::newRow("local disk without what FAT lacks")
            << "local" << QList<int>{EPERM, EINVAL, EOPNOTSUPP, ENOSYS};
        QTest::newRow("exFAT through FUSE") << "exfat" << QList<int>{};
        QTest::newRow("FAT through FUSE") << "fat" << QList<int>{};
    }

    void wholeFlow()
    {
        QFETCH(QString, disk);
        QFETCH(QList<int>, refusals);
        QTemporaryDir work(m_work->filePath(QStringLiteral("disk-XXXXXX")));
        QVERIFY(work.isValid());
        FuseDisk stick;
        QString root = work.path();
        if (disk != u"local") {
            const QString unavailable = stick.start(disk == u"exfat" ? FuseDisk::Kind::ExFat : FuseDisk::Kind::Fat,
                                                    work.path());
            if (!unavailable.isEmpty())
                QSKIP(qPrintable(unavailable));
            root = stick.path();
        }
        const QString folder = root + QStringLiteral("/report");
        QVERIFY(QDir().mkpath(folder));
        const Files files = runFlow(folder, refusals);
        QCOMPARE(files.value(QStringLiteral("<error>")), QByteArray());
        QCOMPARE(files.keys(), m_reference.keys());
        for (auto it = m_reference.cbegin(); it != m_reference.cend(); ++it)
            QVERIFY2(files.value(it.key()) == it.value(), qPrintable(it.key()));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childFolderVariable))
        return runKilledProgram(argc, argv);
    ownExecutable() = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    FuseDisk::enterOwnMountNamespace();
    QApplication app(argc, argv);
    TestUsbStick test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usbstick.moc"
