#include "base/Failure.h"
#include "picture/LoadBudget.h"
#include "picture/MetafileConverter.h"
#include "picture/Picture.h"

#include "PictureFixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// What a load and the first drawing cost, measured in a forked child so that the peak memory
// is this load's own: special files must be refused before they are read, and metafiles must
// be converted or refused within the budget. Bounds: 300 MB peak resident size (the child
// starts with a few MB of the test program's own), and processor time rather than wall time,
// so that a busy machine does not fail the test: 2 s for the picker's load, 1 s for the
// preview pane's.
namespace {

struct Cost {
    bool loaded = false;
    QString message;
    qint64 cpuMillis = 0;
    qint64 wallMillis = 0;
    qint64 peakMegabytes = 0;
    // The peak resident size less the size at the start of the load: the sanitizer build starts
    // the child with a hundred MB of its own.
    qint64 addedMegabytes = 0;
    bool finished = false;
};

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in kB.
qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 millis(const timeval &t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_usec / 1000;
}

// The child writes "loaded cpu wall peak" on one line and the failure's message after it; a
// child still busy after a minute is killed and the cost reads as unfinished.
Cost measureLoad(const QString &path, const kv::LoadBudget &budget)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        QElapsedTimer wall;
        wall.start();
        bool loaded = false;
        QByteArray message;
        const qint64 startKiB = statusKiB("VmRSS:");
        try {
            // Drawn as the screenshot area draws it right after the load.
            const std::shared_ptr<kv::Picture> picture = kv::Picture::load(path, budget);
            QImage area(256, 240, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&area);
            picture->draw(painter, area.rect());
            loaded = true;
        } catch (const kv::Failure &failure) {
            message = failure.message().toUtf8();
        }
        const qint64 elapsed = wall.elapsed();
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const QByteArray report = QByteArray::number(loaded) + ' ' +
            QByteArray::number(millis(usage.ru_utime) + millis(usage.ru_stime)) + ' ' + QByteArray::number(elapsed) +
            ' ' + QByteArray::number(qint64(usage.ru_maxrss) / 1024) + ' ' +
            QByteArray::number((statusKiB("VmHWM:") - startKiB) / 1024) + '\n' + message;
        (void)!write(fds[1], report.constData(), size_t(report.size()));
        _exit(0);
    }
    close(fds[1]);
    QByteArray received;
    pollfd wait{fds[0], POLLIN, 0};
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int left = int(60000 - waited.elapsed());
        if (left <= 0 || poll(&wait, 1, left) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        received.append(buffer, got);
    }
    close(fds[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    Cost cost;
    const qsizetype end = received.indexOf('\n');
    const QList<QByteArray> figures = received.left(end).split(' ');
    if (end < 0 || figures.size() != 5)
        return cost;
    cost.finished = true;
    cost.loaded = figures.at(0) == "1";
    cost.cpuMillis = figures.at(1).toLongLong();
    cost.wallMillis = figures.at(2).toLongLong();
    cost.peakMegabytes = figures.at(3).toLongLong();
    cost.addedMegabytes = figures.at(4).toLongLong();
    cost.message = QString::fromUtf8(received.mid(end + 1));
    return cost;
}

QByteArray describe(const Cost &cost)
{
    return QStringLiteral("%1 ms CPU, %2 ms wall, %3 MB peak (%4 MB added): %5")
        .arg(cost.cpuMillis).arg(cost.wallMillis).arg(cost.peakMegabytes).arg(cost.addedMegabytes)
        .arg(cost.loaded ? QStringLiteral("loaded") : cost.message)
        .toUtf8();
}

enum class Setup { LinkToZero, LinkToRandom, NamedPipe, Folder, LineEmf, LineWmf };

// The message a load fails with; empty when the picture loads.
QString failureOf(const QString &path, const kv::LoadBudget &budget)
{
    try {
        kv::Picture::load(path, budget);
    } catch (const kv::Failure &failure) {
        return failure.message();
    }
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class PictureBudgetTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString make(Setup setup, const QString &name, int records) const
    {
        const QString path = m_dir.filePath(name);
        const QByteArray native = QFile::encodeName(path);
        switch (setup) {
        case Setup::LinkToZero:
            QFile::link(QStringLiteral("/dev/zero"), path);
            break;
        case Setup::LinkToRandom:
            QFile::link(QStringLiteral("/dev/urandom"), path);
            break;
        case Setup::NamedPipe:
            mkfifo(native.constData(), 0600);
            break;
        case Setup::Folder:
            QDir(m_dir.path()).mkpath(name);
            break;
        case Setup::LineEmf:
        case Setup::LineWmf:
            written(name, setup == Setup::LineEmf ? fixtures::lineEmf(records) : fixtures::lineWmf(records));
            break;
        }
        return path;
    }

    QString written(const QString &name, const QByteArray &content) const
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return file.fileName();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Expected: the failure's message; "picture" for a load that must go through; empty for
    // either a picture or a refusal as too large.
    void loadCost_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QString>("expected");

        const QString notRegular = QStringLiteral("Cannot open file \"%1\". Not a regular file");
        for (const bool preview : {false, true}) {
            const char *who = preview ? "preview" : "picker";
            QTest::addRow("%s: link to /dev/zero", who)
                << Setup::LinkToZero << "zero.png" << 0 << preview << notRegular.arg(m_dir.filePath("zero.png"));
            QTest::addRow("%s: link to /dev/urandom", who)
                << Setup::LinkToRandom << "random.jpg" << 0 << preview << notRegular.arg(m_dir.filePath("random.jpg"));
            QTest::addRow("%s: named pipe", who)
                << Setup::NamedPipe << "pipe.bmp" << 0 << preview << notRegular.arg(m_dir.filePath("pipe.bmp"));
            QTest::addRow("%s: folder", who) << Setup::Folder << "folder.emf" << 0 << preview
                                             << QStringLiteral("Cannot open file \"%1\". Is a directory")
                                                    .arg(m_dir.filePath("folder.emf"));
            // Far within both budgets: a real drawing still shows.
            QTest::addRow("%s: emf of 2000 line records", who)
                << Setup::LineEmf << "lines2000.emf" << 2000 << preview << QStringLiteral("picture");
            QTest::addRow("%s: wmf of 2000 line records", who)
                << Setup::LineWmf << "lines2000.wmf" << 2000 << preview << QStringLiteral("picture");
            for (const int records : {100000, 1000000}) {
                QTest::addRow("%s: emf of %d line records", who, records)
                    << Setup::LineEmf << QStringLiteral("lines%1.emf").arg(records) << records << preview << QString();
                QTest::addRow("%s: wmf of %d line records", who, records)
                    << Setup::LineWmf << QStringLiteral("lines%1.wmf").arg(records) << records << preview << QString();
            }
        }
    }
    void loadCost()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, name);
        QFETCH(int, records);
        QFETCH(bool, preview);
        QFETCH(QString, expected);

        const QString path = QFile::exists(m_dir.filePath(name)) || QFileInfo(m_dir.filePath(name)).isSymLink()
            ? m_dir.filePath(name)
            : make(setup, name, records);
        const Cost cost = measureLoad(path, preview ? kv::LoadBudget::preview() : kv::LoadBudget::picker());
        QVERIFY2(cost.finished, "the load did not end within a minute");
        const QByteArray figures = describe(cost);
        qDebug("%s", figures.constData());
        if (expected.isEmpty())
            QVERIFY2(cost.loaded || cost.message.startsWith(QLatin1String("Picture too large")), figures);
        else if (expected == QLatin1String("picture"))
            QVERIFY2(cost.loaded, figures);
        else
            QCOMPARE(cost.message, expected);
        QVERIFY2(cost.cpuMillis < (preview ? 1000 : 2000), figures);
        QVERIFY2(cost.peakMegabytes < 300, figures);
    }

    // A picture with a long tail of other data after its end (under the size limit) loads without
    // the file being held: the peak stays a small fraction of the file. Kinds whose decoders
    // take the whole file are refused instead of being read into memory.
    void longFileNotHeld_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const qint64 total = 1000000000;
        // Small enough that drawing it scales on one thread: the forked child has none of Qt's
        // worker threads.
        const QImage picture = fixtures::redBlue(320, 200);
        QTest::addRow("png") << "tail.png" << fixtures::qtFile(picture, "PNG") << "picture";
        QTest::addRow("jpeg") << "tail.jpg" << fixtures::jpegFile(picture) << "picture";
        QTest::addRow("bitmap") << "tail.bmp" << fixtures::qtFile(picture, "BMP") << "picture";
        const QString tooLarge = QStringLiteral("Picture file too large (%1 bytes)").arg(total);
        QTest::addRow("icon") << "tail.ico" << fixtures::qtFile(fixtures::redBlue(32, 32), "ICO") << tooLarge;
        QTest::addRow("metafile") << "tail.emf" << fixtures::redBlueEmf() << tooLarge;
    }
    void longFileNotHeld()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(name);
        QVERIFY(fixtures::writeWithTail(path, content, 1000000000));
        const Cost cost = measureLoad(path, kv::LoadBudget::picker());
        QFile::remove(path);
        QVERIFY2(cost.finished, "the load did not end within a minute");
        const QByteArray figures = describe(cost);
        qDebug("%s", figures.constData());
        if (expected == QLatin1String("picture"))
            QVERIFY2(cost.loaded, figures);
        else
            QCOMPARE(cost.message, expected);
        QVERIFY2(cost.addedMegabytes < 100, figures);
    }

    // Pictures within every cap whose decoding would keep the picker busy for many seconds
    // (measured without a budget: 6 s and 30 s of processor time) are refused with the budget's
    // message, their memory bounded all the while.
    void costlyRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("png of 16384 x 16384 after 1 GB of chunks to skip") << "costly.png";
        QTest::addRow("jpeg of 990 scans over 8192 x 8192") << "costly.jpg";
    }
    void costlyRefused()
    {
        QFETCH(QString, name);
        const QString path = m_dir.filePath(name);
        QVERIFY(name.endsWith(QLatin1String(".png")) ? fixtures::writeCostlyPng(path) : fixtures::writeCostlyJpeg(path));
        const Cost cost = measureLoad(path, kv::LoadBudget::picker());
        QFile::remove(path);
        QVERIFY2(cost.finished, "the load did not end within a minute");
        const QByteArray figures = describe(cost);
        qDebug("%s", figures.constData());
        QCOMPARE(cost.message, QStringLiteral("Picture too large"));
        QVERIFY2(cost.addedMegabytes < 300, figures);
    }

    // A budget whose time is up stops every kind that has a time limit, with the one message.
    void timeUpRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("wmf") << "late.wmf" << fixtures::redBlueWmf();
        QTest::addRow("emf") << "late.emf" << fixtures::redBlueEmf();
        QTest::addRow("png") << "late.png" << fixtures::qtFile(fixtures::redBlue(400, 300), "PNG");
        QTest::addRow("jpeg") << "late.jpg" << fixtures::jpegFile(fixtures::redBlue(400, 300));
    }
    void timeUpRefuses()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = written(name, content);
        kv::LoadBudget late = kv::LoadBudget::picker();
        late.metafileMillis = 0;
        late.rasterMillis = 0;
        QCOMPARE(failureOf(path, late), QStringLiteral("Picture too large"));
        // The same file within the ordinary budget loads.
        QVERIFY(kv::Picture::load(path) != nullptr);
    }

    // A metafile's drawing may take exactly the budget's bytes once converted; one byte less
    // refuses it with the one message, and the refusal leaves the next load unharmed.
    void outputBudget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("wmf") << "drawing.wmf" << fixtures::lineWmf(200);
        QTest::addRow("emf") << "drawing.emf" << fixtures::lineEmf(200);
    }
    void outputBudget()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const auto kind = kv::MetafileConverter::kindOf(content);
        const auto convert = [&](qint64 outputBytes, QByteArray &svg) {
            const kv::MetafileConverter::Budget budget{1000, outputBytes, kv::CpuDeadline()};
            return kind == kv::MetafileConverter::Kind::Windows
                ? kv::MetafileConverter::windowsToSvg(content, budget, svg)
                : kv::MetafileConverter::enhancedToSvg(content, budget, svg);
        };
        QByteArray whole;
        QVERIFY(convert(qint64(64) << 20, whole).ok());
        QVERIFY(whole.size() > 10000);

        QByteArray exact;
        QVERIFY(convert(whole.size(), exact).ok());
        QCOMPARE(exact, whole);

        QByteArray refused;
        QCOMPARE(convert(whole.size() - 1, refused).kind, kv::DecodeStatus::Kind::OverBudget);

        const QString path = written(name, content);
        kv::LoadBudget tight = kv::LoadBudget::picker();
        tight.metafileOutputBytes = whole.size() - 1;
        QCOMPARE(failureOf(path, tight), QStringLiteral("Picture too large"));
        QVERIFY(kv::Picture::load(path) != nullptr);
    }
};

QTEST_MAIN(PictureBudgetTest)
#include "tst_picturebudget.moc"
