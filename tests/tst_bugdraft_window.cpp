#include "picture/PictureFile.h"
#include "picture/PictureLimits.h"
#include "picture/PngPicture.h"
#include "report/DraftFile.h"
#include "report/DraftKeeper.h"
#include "picture/ImagePicture.h"
#include "ui/Unit1.h"

#include "ListFlow.h"

#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextDocument>
#include <QtTest>

#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace {

const QString reportName = QStringLiteral("index.html");
const QString draftFile = QFile::decodeName(kv::DraftFile::nameFor("index.html"));
const QString description = QStringLiteral("Персонаж падает сквозь пол\nу моста\u00a0😀 </table>");

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<none>");
}

std::optional<kv::BugDraft> draftIn(const QTemporaryDir &dir)
{
    std::shared_ptr<const kv::HeldFolder> folder;
    if (kv::HeldFolder::open(dir.path(), folder) != 0)
        return std::nullopt;
    return kv::DraftFile::read(folder->fd(), "index.html");
}

enum class Screenshot { None, File, FileGone, Pasted };

// A window on list 12 of the report in `dir`, shown as the tester sees it.
std::unique_ptr<TForm1> windowOn(const QTemporaryDir &dir)
{
    const kv::ReportFile report(dir.filePath(reportName));
    if (!QFileInfo::exists(report.path()))
        report.writeHeader("<html>\r\n");
    auto form = std::make_unique<TForm1>();
    form->startList(report, QStringLiteral("12"));
    form->show();
    return form;
}

QImage picture()
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 16; ++y)
            image.setPixel(x, y, qRgb(200, 10, 10));
    return image;
}

// A picture past Qt's default decoding limit, quick to encode: a plain ground with a grid.
QImage largePicture(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(30, 60, 90));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(250, 200, 0), 5));
    for (int at = 0; at < std::max(size.width(), size.height()); at += 500) {
        painter.drawLine(at, 0, at, size.height());
        painter.drawLine(0, at, size.width(), at);
    }
    return image;
}

// Read by the program's own decoder: Qt's default limit refuses these sizes.
QImage readLarge(const QString &path)
{
    try {
        return kv::PngPicture::decodeWhole(kv::PictureFile::open(path, kv::PictureLimits::maxFileBytes));
    } catch (const std::exception &) {
        return QImage();
    }
}

bool samePixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return false;
    for (int row = 0; row < x.height(); ++row) {
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), std::size_t(x.width()) * 4) != 0)
            return false;
    }
    return true;
}

// The name the page's last bug block gives its picture.
QString lastImageName(const QByteArray &page)
{
    const QByteArray before = "<img src=\"";
    const qsizetype at = page.lastIndexOf(before);
    if (at < 0)
        return {};
    const qsizetype end = page.indexOf('"', at + before.size());
    return QString::fromLatin1(page.mid(at + before.size(), end - at - before.size()));
}

} // namespace

Q_DECLARE_METATYPE(Screenshot)

class TestBugDraftWindow : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_pictures;

    QString shotFile() const { return m_pictures.filePath(QStringLiteral("shot.png")); }

    void describe(TForm1 &form, Screenshot screenshot)
    {
        typeText(form.opisanie, description);
        form.stepen->setCurrentIndex(0);
        if (screenshot == Screenshot::File || screenshot == Screenshot::FileGone) {
            QVERIFY(picture().save(shotFile()));
            form.Panel1Drop(shotFile());
        } else if (screenshot == Screenshot::Pasted) {
            form.Panel1ImageDrop(picture());
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_pictures.isValid()); }

    // Killed while the bug is on screen: the draft already holds it, without any help at the end.
    void typedBugIsOnDiskWithinTheInterval()
    {
        QTemporaryDir dir;
        auto form = windowOn(dir);
        typeText(form->opisanie, description);
        form->stepen->setCurrentIndex(4);
        const QString raw = form->opisanie->document()->toRawText();
        QTRY_VERIFY_WITH_TIMEOUT(draftIn(dir) && draftIn(dir)->description == raw
                                     && draftIn(dir)->severity == kv::Severity::Fatal,
                                 10000);
        QCOMPARE(draftIn(dir)->listNumber, QStringLiteral("12"));
        QCOMPARE(draftIn(dir)->ordinal, 1);
        form.reset();
        QVERIFY(draftIn(dir));
        QCOMPARE(readBytes(dir.filePath(reportName)), QByteArray("<html>\r\n"));
    }

    // A restored bug is saved with the very bytes, and the same screenshot file, that the bug
    // saved without a break gives; a picture file gone meanwhile is left out without a word.
    void restoredBugSavesAsTyped_data()
    {
        QTest::addColumn<Screenshot>("screenshot");
        QTest::newRow("no screenshot") << Screenshot::None;
        QTest::newRow("picture file") << Screenshot::File;
        QTest::newRow("picture file gone") << Screenshot::FileGone;
        QTest::newRow("pasted picture") << Screenshot::Pasted;
    }
    void restoredBugSavesAsTyped()
    {
        QFETCH(Screenshot, screenshot);
        QTemporaryDir expected;
        {
            auto form = windowOn(expected);
            describe(*form, screenshot == Screenshot::FileGone ? Screenshot::None : screenshot);
            form->Button2Click();
        }

        QTemporaryDir dir;
        {
            auto form = windowOn(dir);
            describe(*form, screenshot);
            form->draftKeeper()->flush();
        }
        if (screenshot == Screenshot::FileGone)
            QVERIFY(QFile::remove(shotFile()));
        auto form = windowOn(dir);
        QVERIFY(form->restoreDraft());
        QCOMPARE(form->stepen->currentIndex(), 0);
        QCOMPARE(shotpath.isEmpty(), screenshot != Screenshot::File);
        QCOMPARE(form->pastedScreenshot() != nullptr, screenshot == Screenshot::Pasted);
        form->Button2Click();
        form->draftKeeper()->flush();

        QCOMPARE(readBytes(dir.filePath(reportName)), readBytes(expected.filePath(reportName)));
        const QStringList shown = QDir(expected.path()).entryList({QStringLiteral("*.png")});
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.png")}), shown);
        for (const QString &name : shown)
            QCOMPARE(readBytes(dir.filePath(name)), readBytes(expected.filePath(name)));
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral(".~kvetchpad-*")}, QDir::Hidden | QDir::Files).isEmpty());
    }

    // A draft is only put back on the very bug it was taken from: one left by a bug that was
    // saved, or by another list, stays where it is and changes nothing on screen.
    void otherBugsDraftIsNotRestored_data()
    {
        QTest::addColumn<QString>("listNumber");
        QTest::addColumn<int>("ordinal");
        QTest::newRow("saved bug's") << QStringLiteral("12") << 2;
        QTest::newRow("other list's") << QStringLiteral("13") << 1;
    }
    void otherBugsDraftIsNotRestored()
    {
        QFETCH(QString, listNumber);
        QFETCH(int, ordinal);
        QTemporaryDir dir;
        {
            auto form = windowOn(dir);
            describe(*form, Screenshot::None);
            form->draftKeeper()->flush();
        }
        const QByteArray draft = readBytes(dir.filePath(draftFile));
        TForm1 form;
        form.startList(kv::ReportFile(dir.filePath(reportName)), listNumber);
        form.Tag = ordinal;
        QVERIFY(!form.restoreDraft());
        QVERIFY(form.opisanie->toPlainText().isEmpty());
        QCOMPARE(form.stepen->currentIndex(), 2);
        form.draftKeeper()->flush();
        QCOMPARE(readBytes(dir.filePath(draftFile)), draft);
    }

    // Starting a list afresh clears the screen, which must not count as a change of the bug a
    // restore is still to find on disk.
    void startingAListKeepsTheDraft()
    {
        QTemporaryDir dir;
        auto form = windowOn(dir);
        describe(*form, Screenshot::None);
        form->draftKeeper()->flush();
        const QByteArray draft = readBytes(dir.filePath(draftFile));
        form->startList(kv::ReportFile(dir.filePath(reportName)), QStringLiteral("12"));
        form->draftKeeper()->flush();
        QCOMPARE(readBytes(dir.filePath(draftFile)), draft);
        QVERIFY(form->restoreDraft());
        QCOMPARE(form->opisanie->document()->toRawText(), draftIn(dir)->description);
    }

    void savedBugTakesItsDraft_data()
    {
        QTest::addColumn<bool>("finish");
        QTest::newRow("next") << false;
        QTest::newRow("finish") << true;
    }
    void savedBugTakesItsDraft()
    {
        QFETCH(bool, finish);
        QTemporaryDir dir;
        auto form = windowOn(dir);
        describe(*form, Screenshot::Pasted);
        form->draftKeeper()->flush();
        QVERIFY(draftIn(dir));
        // The picture the draft wrote beside the report becomes the bug's file, not a second copy.
        struct stat staged {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral(".~kvetchpad-draft.index.html.png"))).constData(),
                        &staged),
                 0);
        if (finish)
            form->Button3Click();
        else
            form->Button2Click();
        struct stat saved {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(QStringLiteral("12-1.png"))).constData(), &saved), 0);
        QCOMPARE(saved.st_ino, staged.st_ino);
        QVERIFY(QImage(dir.filePath(QStringLiteral("12-1.png")), "PNG").convertToFormat(QImage::Format_RGB32) == picture());
        form->draftKeeper()->flush();
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral(".~kvetchpad-*")}, QDir::Hidden | QDir::Files).isEmpty());
        if (finish)
            return;
        typeText(form->opisanie, QStringLiteral("x"));
        form->draftKeeper()->flush();
        QVERIFY(draftIn(dir));
        QCOMPARE(draftIn(dir)->ordinal, 2);
        QCOMPARE(draftIn(dir)->description, QStringLiteral("x"));
        QVERIFY(draftIn(dir)->pictureChecksum.isEmpty());
    }

    // A program killed with a large picture on its bug: the next start finds the draft and
    // the picture files as they were left. The bug comes back with its picture, Finish names
    // a picture file that exists and holds those pixels, and nothing of the draft is left.
    // "marked": the draft names the original picture file and keeps the marked copy; "broken":
    // the kept copy does not decode, so the original comes back instead, and the kept bytes
    // are not lost.
    void largePictureComesBack_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("kind");
        QTest::newRow("marked 8000x8000 picture") << QSize(8000, 8000) << "marked";
        QTest::newRow("captured 8192x8192 screen") << QSize(8192, 8192) << "captured";
        QTest::newRow("marked copy that does not decode") << QSize(64, 48) << "broken";
    }
    void largePictureComesBack()
    {
        QFETCH(QSize, size);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QImage image = largePicture(size);
        QImage original;
        if (kind == u"captured") {
            auto form = windowOn(dir);
            typeText(form->opisanie, QStringLiteral("снимок"));
            form->Panel1ImageDrop(image);
            form->draftKeeper()->flush();
        } else {
            // What the window keeps of a marked picture file: its path, and the marked copy.
            original = picture();
            QVERIFY(original.save(shotFile()));
            std::shared_ptr<const kv::HeldFolder> folder;
            QCOMPARE(kv::HeldFolder::open(dir.path(), folder), 0);
            kv::ReportFile(dir.filePath(reportName)).writeHeader("<html>\r\n");
            kv::DraftKeeper keeper(folder, "index.html");
            kv::BugDraft draft;
            draft.listNumber = QStringLiteral("12");
            draft.description = QStringLiteral("снимок");
            draft.screenshotPath = shotFile();
            keeper.keep(draft);
            if (kind == u"broken")
                keeper.keepPicture([] { return QByteArray("\x89PNG\r\n\x1a\nnot a picture"); });
            else
                keeper.keepPicture([&image] { return kv::ImagePicture(image).png(); });
            keeper.flush();
        }
        const QString draftPicture = dir.filePath(QFile::decodeName(kv::DraftFile::pictureNameFor("index.html")));
        const QByteArray kept = readBytes(draftPicture);
        QVERIFY(draftIn(dir) && !draftIn(dir)->pictureChecksum.isEmpty());

        auto form = windowOn(dir);
        QVERIFY(form->restoreDraft());
        QCOMPARE(form->opisanie->toPlainText(), QStringLiteral("снимок"));
        if (kind == u"broken") {
            QVERIFY(!form->pastedScreenshot());
            QCOMPARE(shotpath, shotFile());
            QCOMPARE(readBytes(dir.filePath(QStringLiteral("12-1.png"))), kept);
        } else {
            QVERIFY(form->pastedScreenshot());
            QCOMPARE(form->pastedScreenshot()->size(), size);
        }
        form->Button3Click();
        const QString name = lastImageName(readBytes(dir.filePath(reportName)));
        QVERIFY(!name.isEmpty());
        QVERIFY(samePixels(readLarge(dir.filePath(name)), kind == u"broken" ? original : image));
        form->draftKeeper()->flush();
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral(".~kvetchpad-*")}, QDir::Hidden | QDir::Files).isEmpty());
    }

    // The draft's text does not wait for a large pasted picture's PNG: typed text reaches the
    // draft within a second and a half, and the picture follows once it is encoded.
    void textReachesTheDraftWhileALargePasteEncodes()
    {
        QTemporaryDir dir;
        auto form = windowOn(dir);
        QImage noise(5600, 5600, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            random.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.width());
        form->Panel1ImageDrop(noise);
        typeText(form->opisanie, QStringLiteral("после вставки"));
        const QString raw = form->opisanie->document()->toRawText();
        QTRY_VERIFY_WITH_TIMEOUT(draftIn(dir) && draftIn(dir)->description == raw, 1500);
        form->draftKeeper()->flush();
        QVERIFY(draftIn(dir));
        QCOMPARE(draftIn(dir)->description, raw);
        QVERIFY(!draftIn(dir)->pictureChecksum.isEmpty());
    }
};

QTEST_MAIN(TestBugDraftWindow)
#include "tst_bugdraft_window.moc"
