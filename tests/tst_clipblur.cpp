#include "replay/ClipEncoder.h"
#include "replay/ClipWriter.h"
#include "replay/PacketRing.h"
#include "report/BugDraft.h"
#include "report/DraftFile.h"
#include "report/ListJournal.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/ReplaySession.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "widgets/marking/MarkCanvas.h"

#include "FrameCounter.h"
#include "ListFlow.h"
#include "MarkingFlow.h"
#include "ModalHelpers.h"
#include "OcrOracle.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// The screenshot's blur reaches the bug's clip: a screenshot with a tester's e-mail address and
// password, blurred in the marking window, and a clip of the same moment saved into the bug.
// Tesseract reads the words in the clip as it was recorded, and none of them in five pictures of
// the clip the page shows, tried as the screenshot's blur test tries the kept copy.

namespace {

using namespace OcrOracle;

const QSize shotSize(1280, 720);
const QSize clipSize(960, 540);
const QStringList lines{QStringLiteral("ivan.petrov@mail.ru"), QStringLiteral("Пароль Qwerty2027")};
constexpr int textHeight = 48;
constexpr int rate = 30;

// The game's picture at `size`: the lines where they stand on the screenshot, in proportion,
// and the picture's number along the top, so that each picture is another.
QImage gamePicture(QSize size, int number, QRect *text = nullptr)
{
    QImage picture = FrameCounter::frame(size, number, QColor(28, 32, 40));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(textHeight * size.height() / shotSize.height());
    const QFontMetrics metrics(font);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(240, 240, 235));
    QPoint origin(size.width() / 7, size.height() / 3);
    QRect covered;
    for (const QString &line : lines) {
        painter.drawText(origin + QPoint(0, metrics.ascent()), line);
        covered |= QRect(origin, QSize(metrics.horizontalAdvance(line), metrics.height()));
        origin.ry() += metrics.lineSpacing();
    }
    if (text)
        *text = covered;
    return picture;
}

// Every picture the clip shows, as ffmpeg decodes it.
QList<QImage> decoded(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-fps_mode"),
                  QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("bgra"), QStringLiteral("-")});
    QList<QImage> frames;
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
        return frames;
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const qsizetype bytes = qsizetype(clipSize.width()) * clipSize.height() * 4;
    for (qsizetype at = 0; at + bytes <= raw.size(); at += bytes)
        frames += QImage(reinterpret_cast<const uchar *>(raw.constData() + at), clipSize.width(), clipSize.height(),
                         QImage::Format_ARGB32)
                      .copy();
    return frames;
}

} // namespace

class TestClipBlur : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_startDir;
    ErrorBoxAnswerer m_boxes;
    std::unique_ptr<Reader> m_reader;

private Q_SLOTS:
    void initTestCase()
    {
        const QString program = tesseract();
        if (program.isEmpty())
            QSKIP("tesseract with Russian and English data is not installed (scripts/install-deps test installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            QSKIP("ffmpeg is not installed");
        m_reader = std::make_unique<Reader>(program);
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        createWindows();
        Form2->show();
        m_boxes.start();
        Form2->imya->setText(QStringLiteral("Игра"));
        Form2->tester->setText(QStringLiteral("Тестер"));
        Form2->data->setText(QStringLiteral("1.1.2027"));
    }

    void cleanup() { QDir::setCurrent(m_dir.path()); }

    void cleanupTestCase()
    {
        m_boxes.stop();
        destroyWindows();
        QDir::setCurrent(m_startDir);
    }

private:
    // The screenshot on screen blurred over the text, as the tester does it in the marking window.
    static void blurOver(const QRect &around)
    {
        whenMarking([&](kv::MarkingWindow *window) {
            window->toolButton(kv::MarkCanvas::Tool::Blur)->click();
            QWidget *canvas = window->canvas();
            const auto at = [&](const QPointF &p) { return window->canvas()->toWidget(p).toPoint(); };
            QTest::mousePress(canvas, Qt::LeftButton, {}, at(around.topLeft()));
            QTest::mouseMove(canvas, at(around.center()));
            QTest::mouseMove(canvas, at(around.bottomRight()));
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, at(around.bottomRight()));
            QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
        });
        Form1->MarkScreenshot();
    }

    // Two seconds of the game, written where the recorder writes a clip and said saved; a copy
    // stays at `recorded`.
    static void saveClip(const QString &recorded)
    {
        kv::ClipEncoder encoder(clipSize, 8'000'000, rate);
        kv::PacketRing ring(2'000'000, 256 << 20);
        ring.startRecording(encoder.videoSize(), encoder.extradata());
        for (int i = 0; i < 3 * rate; ++i)
            for (kv::EncodedPacket &packet : encoder.encode(gamePicture(clipSize, i), i * 1'000'000LL / rate))
                ring.append(std::move(packet));
        kv::ClipWriter::write(ring.clip(3'000'000), recorded);
        QVERIFY(QFile::copy(recorded, QFile::decodeName(kv::DraftFile::clipPartNameFor("index.html"))));
        Q_EMIT Form1->replay()->clipSaved(kv::BugDraft::checksumOfFile(recorded), QImage());
        QVERIFY(Form1->hasClip());
    }

    // The clip beside the page against the one recorded: Tesseract reads the words in five
    // pictures of the recorded one, and none in the same pictures of the page's, tried as a
    // reader would.
    void noWordInTheClip(const QString &recorded, const QString &shown, const QRect &around)
    {
        const QList<QImage> before = decoded(recorded);
        const QList<QImage> after = decoded(shown);
        QCOMPARE(after.size(), 2 * rate);
        QCOMPARE(before.size(), after.size());
        // The region on the clip's pictures, in the screenshot's proportions, with a margin as
        // a reader would crop it.
        const QRect region(around.x() * clipSize.width() / shotSize.width(),
                           around.y() * clipSize.height() / shotSize.height(),
                           around.width() * clipSize.width() / shotSize.width(),
                           around.height() * clipSize.height() / shotSize.height());
        const QRect crop = region.adjusted(-12, -12, 12, 12);
        QStringList words;
        for (const QString &line : lines)
            words << line.split(u' ', Qt::SkipEmptyParts);

        QList<QImage> recordedViews;
        QList<QImage> views;
        QStringList how;
        for (int i = 0; i < 5; ++i) {
            const qsizetype at = i * (after.size() - 1) / 4;
            QCOMPARE(FrameCounter::read(after.at(at)), rate + int(at));
            recordedViews << before.at(at).copy(crop).convertToFormat(QImage::Format_Grayscale8);
            QStringList named;
            views << readerViews(after.at(at).copy(crop).convertToFormat(QImage::Format_Grayscale8), named);
            for (const QString &view : std::as_const(named))
                how << QStringLiteral("picture %1, %2").arg(at).arg(view);
        }
        const QStringList able = m_reader->read(recordedViews);
        QCOMPARE(able.size(), recordedViews.size());
        for (const QString &read : able)
            QCOMPARE(wordsFound(words, read), words);
        const QStringList texts = m_reader->read(views);
        QCOMPARE(texts.size(), views.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QStringList found = wordsFound(words, texts[i]);
            QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1: read \"%2\", found %3")
                                                     .arg(how[i], texts[i].simplified(), found.join(u' '))));
        }
    }

private Q_SLOTS:
    void blurredInTheClipToo()
    {
        QRect text;
        const QImage shot = gamePicture(shotSize, 0, &text);
        QVERIFY(shot.save(QStringLiteral("chat.png")));
        const QRect around = text.adjusted(-16, -16, 16, 16);
        const QString recorded = m_dir.filePath(QStringLiteral("recorded.mp4"));

        createAndWork(m_boxes, QStringLiteral("12"), [&] {
            Form1->Panel1Drop(m_dir.filePath(QStringLiteral("chat.png")));
            blurOver(around);
            QVERIFY(Form1->screenshotBlurred());
            saveClip(recorded);
            QCOMPARE(m_boxes.raisedBy(Form1->Button2), QStringList());
        });

        QFile page(QStringLiteral("index.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(page.readAll().contains("src=\"12-1.mp4\" poster=\"chat-marked.png\""));
        QVERIFY(!QFile::exists(QFile::decodeName(kv::DraftFile::clipPartNameFor("index.html"))));
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files),
                 (QStringList{QStringLiteral("12-1.mp4"), QStringLiteral("recorded.mp4")}));
        noWordInTheClip(recorded, QStringLiteral("12-1.mp4"), around);
    }

    // A killed program's bug comes back from its draft with the screenshot's blur drawn in and
    // no marks left to edit; its clip still gets the blur when the bug is saved.
    void blurredAfterADraftPutBack()
    {
        QRect text;
        const QImage shot = gamePicture(shotSize, 0, &text);
        QVERIFY(shot.save(QStringLiteral("chat.png")));
        const QRect around = text.adjusted(-16, -16, 16, 16);
        const QString recorded = m_dir.filePath(QStringLiteral("recorded-2.mp4"));
        QTemporaryDir beforeTheKill;
        QTemporaryDir afterTheKill;
        QVERIFY(beforeTheKill.isValid() && afterTheKill.isValid());
        QVERIFY(QDir::setCurrent(beforeTheKill.path()));

        createAndWork(m_boxes, QStringLiteral("13"), [&] {
            Form1->draftInterval = std::chrono::milliseconds(20);
            Form1->Panel1Drop(m_dir.filePath(QStringLiteral("chat.png")));
            blurOver(around);
            saveClip(recorded);
            const int folder = ::open(QFile::encodeName(beforeTheKill.path()).constData(), O_RDONLY | O_DIRECTORY);
            QTRY_VERIFY_WITH_TIMEOUT([&] {
                const std::optional<kv::BugDraft> draft = kv::DraftFile::read(folder, "index.html");
                return draft && !draft->clipBlur.isEmpty() && !draft->pictureChecksum.isEmpty();
            }(), 10000);
            ::close(folder);
            // What the folder holds when the program is killed now.
            for (const QString &name : QDir(beforeTheKill.path()).entryList(QDir::Files | QDir::Hidden))
                if (name == QLatin1String("index.html") || name.startsWith(QLatin1String(".~kvetchpad-draft")))
                    QVERIFY(QFile::copy(beforeTheKill.filePath(name), afterTheKill.filePath(name)));
        });

        QVERIFY(QDir::setCurrent(afterTheKill.path()));
        const kv::ReportFile report(afterTheKill.filePath(QStringLiteral("index.html")));
        Form1->continueList(report, QStringLiteral("13"), kv::ListState{});
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QVERIFY(Form1->hasClip());
        QVERIFY(!Form1->screenshotMarked());
        QCOMPARE(m_boxes.raisedBy(Form1->Button2), QStringList());
        Form1->hide();
        QVERIFY(QFile::exists(QStringLiteral("13-1.mp4")));
        noWordInTheClip(recorded, QStringLiteral("13-1.mp4"), around);
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
};

QTEST_MAIN(TestClipBlur)
#include "tst_clipblur.moc"
