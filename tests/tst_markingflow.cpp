/*
 * Qt Test cases that drive the shared Form1 and Form2 the way a user would: put a screenshot in,
 * open the marking window, draw, close it, save the bug, then read what landed on disk. Most
 * scenarios run as a callback of createAndWork(), and the page and pictures are checked once it
 * has returned. The marking window is handled by a callback given to whenMarking(), which has to
 * be set before the call that opens the window. The current directory is the report's folder, so
 * bare names such as index.html and crash-marked.png resolve there, while source screenshots
 * usually lie in a sibling folder.
 */
#include "picture/ImagePicture.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "widgets/DropPanel.h"
#include "widgets/TImage.h"
#include "widgets/marking/MarkingWindow.h"
#include "ModalHelpers.h"
#include "ListFlow.h"
#include "MarkingFlow.h"
#include "ScreenshotFiles.h"
#include "PictureFixtures.h"
#include "picture/Picture.h"
#include "report/DraftKeeper.h"
#include "report/ReportFile.h"
#include "tracker/AttachmentSet.h"
#include "tracker/Outbox.h"
#include "ui/TrackerLink.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// Marking the bug's screenshot from the bug entry window: the marked copy the page names, the
// original left as it was, the marks editable until the bug is saved, and the page byte for
// byte as before when nothing was kept.

namespace {

// One flat colour with hardly any red in it, so a pixel of the mark's (230, 0, 0) cannot be
// mistaken for the background.
QImage picture(const QSize &size = QSize(120, 90))
{
    // RGB32 has no transparency and is the format the results are converted to before they are
    // compared.
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    return image;
}


// Takes the corners in the picture's own coordinates and turns them into widget points for a
// press, move and release. toPoint() rounds to whole screen pixels, so on a scaled-down picture
// the mark may land a little off the corners given. Which tool draws is whatever the window has
// selected.
void drawBox(kv::MarkingWindow *window, QPointF from, QPointF to)
{
    QWidget *canvas = window->canvas();
    QTest::mousePress(canvas, Qt::LeftButton, {}, window->canvas()->toWidget(from).toPoint());
    QTest::mouseMove(canvas, window->canvas()->toWidget(to).toPoint());
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, window->canvas()->toWidget(to).toPoint());
}

// Opens the marking window and draws one box, kept with Ctrl+S.
void markOnce()
{
    // Set before MarkScreenshot(), because the callback works on the window that call opens.
    whenMarking([](kv::MarkingWindow *window) {
        drawBox(window, {10, 10}, {60, 50});
        QTest::keyClick(window->canvas(), Qt::Key_S, Qt::ControlModifier);
    });
    Form1->MarkScreenshot();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, calls init() and cleanup() around
// each data row, and takes the rows of a case from the slot of the same name ending in _data. The
// windows live through the whole run, the folders for one row.
class TestMarkingFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The directory the run started in, returned to whenever a temporary folder is about to go.
    QString m_startDir;
    // Runs from initTestCase() to cleanupTestCase(). The cases compare what raisedBy() returns
    // with an empty list, meaning that pressing the button raised no box.
    ErrorBoxAnswerer m_boxes;

    // A path in "shots", beside the report's folder and not in it, so a picture found in the
    // current directory was put there by the program.
    QString elsewhere(const QString &name) const { return m_dir->filePath(QStringLiteral("shots/") + name); }

    // Fills the same header fields before each list, so two lists made within one case start
    // alike. The member hides the helper of the same name, which is why the call below needs its
    // leading "::".
    void createAndWork(const QString &number, const std::function<void()> &work)
    {
        Form2->endpanel->hide();
        Form2->imya->setText(QStringLiteral("Игра"));
        Form2->tester->setText(QStringLiteral("Тестер"));
        Form2->data->setText(QStringLiteral("15.12.2026"));
        ::createAndWork(m_boxes, number, work);
    }

    // Creates the folder under the row's temporary directory and makes it current. A failed
    // QVERIFY returns from this helper and not from its caller, which goes on with the test
    // already marked as failed.
    void useFolder(const QString &name)
    {
        QVERIFY(QDir(m_dir->path()).mkpath(name));
        QVERIFY(QDir::setCurrent(m_dir->filePath(name)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Read before any case changes the current directory.
        m_startDir = QDir::currentPath();
        createWindows();
        Form2->show();
        m_boxes.start();
    }

    void cleanupTestCase()
    {
        // Undoes initTestCase() in reverse: the answerer stops while the windows still exist.
        m_boxes.stop();
        destroyWindows();
        QDir::setCurrent(m_startDir);
    }

    // Gives each data row an empty folder, so names like crash-marked.png are free unless the row
    // itself takes them.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("shots")));
        useFolder(QStringLiteral("report"));
        Form2->endpanel->hide();
    }

    void cleanup()
    {
        // The process has to leave the temporary folder before it is deleted: Windows does not
        // remove a directory that is some process's current one.
        QDir::setCurrent(m_startDir);
        m_dir.reset();
    }

    // "source" is the way the screenshot comes in, "taken" a file already in the report's folder,
    // and "named" the file the page should name.
    void keptCopy_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("named");
        QTest::newRow("picked elsewhere") << "elsewhere" << "" << "crash-marked.png";
        QTest::newRow("picked beside the report") << "beside" << "" << "crash-marked.png";
        // A pasted picture brings no file name, so the expected one begins with the "12" handed to
        // createAndWork().
        QTest::newRow("pasted") << "pasted" << "" << "12-1-marked.png";
        QTest::newRow("name taken") << "elsewhere" << "crash-marked.png" << "crash-marked (2).png";
    }

    void keptCopy()
    {
        QFETCH(QString, source);
        QFETCH(QString, taken);
        QFETCH(QString, named);
        // Made absolute from the current directory, which init() has set to the report's folder.
        const QString beside = QDir::current().filePath(QStringLiteral("crash.png"));
        const QString path = source == u"beside" ? beside : elsewhere(QStringLiteral("crash.png"));
        QVERIFY(picture().save(path));
        // Read before anything is marked, to be compared with the same file after the list is
        // finished.
        const QByteArray original = fileBytes(path);
        if (!taken.isEmpty())
            QVERIFY(picture(QSize(5, 5)).save(taken));
        // Declared out here because it is filled while the window is open and compared after the
        // report is written.
        QImage kept;

        createAndWork(QStringLiteral("12"), [&] {
            if (source == u"pasted")
                Form1->Panel1ImageDrop(picture());
            else
                Form1->Panel1Drop(path);
            whenMarking([&](kv::MarkingWindow *window) {
                drawBox(window, {10, 10}, {60, 50});
                // Taken after the box is drawn and before Ctrl+S ends the marking, while the
                // window can still be asked.
                kept = window->markedPicture();
                QTest::keyClick(window->canvas(), Qt::Key_S, Qt::ControlModifier);
            });
            Form1->MarkScreenshot();
            QVERIFY(Form1->screenshotMarked());
            QCOMPARE(m_boxes.raisedBy(Form1->Button3), QStringList());
        });

        QCOMPARE(imageSources(), QStringList({named}));
        // Loading a PNG may give another pixel format, and images of different formats do not
        // compare equal, so the file is converted first. In the "name taken" row this also tells
        // the new copy from the 5 by 5 picture that held the name.
        QCOMPARE(QImage(named).convertToFormat(QImage::Format_RGB32), kept);
        // The box runs from (10, 10) to (60, 50), so (10, 30) lies on its left edge; unmarked,
        // that pixel would be (40, 120, 200).
        QCOMPARE(kept.pixelColor(10, 30), QColor(230, 0, 0));
        QCOMPARE(fileBytes(path), original);
        // Checked for this row alone: in the "beside" row crash.png is the original itself and
        // belongs in the folder.
        if (source == u"elsewhere")
            QVERIFY(!QFile::exists(QStringLiteral("crash.png")));
    }

    // A screenshot whose name takes 250 bytes, marked on three bugs: the marked copies' names
    // leave room for the numbering of the ones that follow.
    void longNameMarkedOnThreeBugs()
    {
        // 246 letters and the 4 of ".png" make 250 bytes, one byte for each character.
        const QString name = QString(246, u'x') + QStringLiteral(".png");
        QVERIFY(picture().save(elsewhere(name)));
        createAndWork(QStringLiteral("12"), [&] {
            for (int bug = 0; bug < 3; ++bug) {
                Form1->Panel1Drop(elsewhere(name));
                whenMarking([bug](kv::MarkingWindow *window) {
                    // The left edge moves to 10, 20 and 30, so the three marked pictures differ
                    // from one another.
                    drawBox(window, {10.0 + 10 * bug, 10}, {60, 50});
                    QTest::keyClick(window->canvas(), Qt::Key_S, Qt::ControlModifier);
                });
                Form1->MarkScreenshot();
                QVERIFY(Form1->screenshotMarked());
                // Next for the first two, Finish for the last.
                QCOMPARE(m_boxes.raisedBy(bug < 2 ? Form1->Button2 : Form1->Button3), QStringList());
            }
        });
        // The stem is cut from 246 letters to 237. With "-marked" and ".png" that makes 248 bytes,
        // and " (2)" brings it to 252, within the 255 that common file systems allow for a name.
        const QString marked = QString(237, u'x') + QStringLiteral("-marked");
        const QStringList expected{marked + QStringLiteral(".png"), marked + QStringLiteral(" (2).png"),
                                   marked + QStringLiteral(" (3).png")};
        QCOMPARE(imageSources(), expected);
        for (const QString &file : expected)
            QVERIFY(!QImage(file).isNull());
    }

    // Opening the window and leaving it without a mark changes nothing the report holds: the
    // same steps without it give the same bytes.
    void nothingKeptNothingChanged_data()
    {
        // The text is searched for words by the callback below: "draw" or "undo" draws a box,
        // "undo" then takes it back, "keep" ends with Return, and without "keep" the window is
        // left with Escape.
        QTest::addColumn<QString>("ending");
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("drawn, then cancelled") << "draw and cancel";
        QTest::newRow("kept empty") << "keep";
        QTest::newRow("drawn, undone, kept") << "undo and keep";
    }

    void nothingKeptNothingChanged()
    {
        QFETCH(QString, ending);
        QVERIFY(picture().save(elsewhere(QStringLiteral("crash.png"))));
        // Makes the same one-bug list from the same screenshot; the visit to the marking window is
        // the only difference between the two calls.
        const auto list = [&](bool marking) {
            createAndWork(QStringLiteral("7"), [&] {
                Form1->Panel1Drop(elsewhere(QStringLiteral("crash.png")));
                if (marking) {
                    whenMarking([&](kv::MarkingWindow *window) {
                        if (ending.contains(u"draw") || ending.contains(u"undo"))
                            drawBox(window, {10, 10}, {60, 50});
                        if (ending.contains(u"undo"))
                            QTest::keyClick(window->canvas(), Qt::Key_Z, Qt::ControlModifier);
                        if (ending.contains(u"keep"))
                            QTest::keyClick(window->canvas(), Qt::Key_Return);
                        else
                            QTest::keyClick(window->canvas(), Qt::Key_Escape);
                    });
                    Form1->MarkScreenshot();
                    QVERIFY(!Form1->screenshotMarked());
                }
                QCOMPARE(m_boxes.raisedBy(Form1->Button3), QStringList());
            });
        };
        // The reference list gets a folder of its own, so both lists start with no files in the
        // way and can use the same names.
        useFolder(QStringLiteral("plain"));
        list(false);
        const QByteArray plain = fileBytes(QStringLiteral("index.html"));
        useFolder(QStringLiteral("report"));
        list(true);
        QCOMPARE(fileBytes(QStringLiteral("index.html")), plain);
        // The whole listing is compared, so a marked copy left behind would be noticed even if the
        // page did not name it.
        QCOMPARE(QDir::current().entryList(QDir::Files), QStringList({QStringLiteral("crash.png"), QStringLiteral("index.html")}));
    }

    // Until the bug is saved its marks come back editable; the next bug starts unmarked.
    void marksLastUntilTheBugIsSaved()
    {
        QVERIFY(picture().save(elsewhere(QStringLiteral("a.png"))));
        QVERIFY(picture().save(elsewhere(QStringLiteral("b.png"))));
        createAndWork(QStringLiteral("3"), [&] {
            Form1->Panel1Drop(elsewhere(QStringLiteral("a.png")));
            markOnce();
            QVERIFY(Form1->screenshotMarked());
            // Held to show below that Escape leaves this picture in place and that removing the
            // mark replaces it.
            const auto marked = Form1->Image1->picture();

            // -1 cannot pass for a count of marks, so a callback that never ran fails the
            // comparison. Later the 1 left here does the same for the expected 0.
            qsizetype found = -1;
            whenMarking([&](kv::MarkingWindow *window) {
                found = window->marks().size();
                QTest::keyClick(window->canvas(), Qt::Key_Escape);
            });
            Form1->MarkScreenshot();
            QCOMPARE(found, 1);
            QCOMPARE(Form1->Image1->picture(), marked);

            // Every mark taken off: the screenshot is the original again.
            whenMarking([&](kv::MarkingWindow *window) {
                QTest::keyClick(window->canvas(), Qt::Key_V);
                // (10, 30) is on the left edge of the box markOnce() drew, so the click hits the
                // mark and Delete has something to remove.
                QTest::mouseClick(window->canvas(), Qt::LeftButton, {}, window->canvas()->toWidget({10, 30}).toPoint());
                QTest::keyClick(window->canvas(), Qt::Key_Delete);
                QTest::keyClick(window->canvas(), Qt::Key_Return);
            });
            Form1->MarkScreenshot();
            QVERIFY(!Form1->screenshotMarked());
            QVERIFY(Form1->Image1->picture() != marked);
            // Marked again before the bug is saved, which is why the page is expected to name
            // a-marked.png for it.
            markOnce();
            QCOMPARE(m_boxes.raisedBy(Form1->Button2), QStringList());

            Form1->Panel1Drop(elsewhere(QStringLiteral("b.png")));
            QVERIFY(!Form1->screenshotMarked());
            whenMarking([&](kv::MarkingWindow *window) { found = window->marks().size(); });
            Form1->MarkScreenshot();
            QCOMPARE(found, 0);
            QCOMPARE(m_boxes.raisedBy(Form1->Button3), QStringList());
        });
        QCOMPARE(imageSources(), QStringList({QStringLiteral("a-marked.png"), QStringLiteral("b.png")}));
    }

    void openedByKeyAndDoubleClick()
    {
        createAndWork(QStringLiteral("5"), [&] {
            int opened = 0;
            // Without a screenshot there is nothing to mark.
            Form1->MarkScreenshot();
            Form1->Panel1ImageDrop(picture());
            QApplication::setActiveWindow(Form1);
            whenMarking([&](kv::MarkingWindow *window) {
                ++opened;
                // The other cases draw without choosing a tool, and so depend on the rectangle
                // being selected when the window opens.
                QVERIFY(window->toolButton(kv::MarkCanvas::Tool::Rectangle)->isChecked());
            });
            QTest::keyClick(Form1, Qt::Key_F2);
            QCOMPARE(opened, 1);
            whenMarking([&](kv::MarkingWindow *) { ++opened; });
            QTest::mouseDClick(Form1->Image1, Qt::LeftButton, {}, Form1->Image1->rect().center());
            QCOMPARE(opened, 2);
        });
    }

    // A metafile or an icon is marked on the pixels the preview window shows: drawn at its own
    // size, transparency kept.
    void drawnPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // A green square covering pixels 8 to 39 each way with a transparent border, so both
        // colour and transparency can be checked.
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(Qt::transparent);
        // The temporary painter ends with this statement, before the icon's pixels are read.
        QPainter(&icon).fillRect(8, 8, 32, 32, QColor(0, 160, 0));
        QTest::newRow("icon") << "game.ico" << fixtures::iconFile({icon});
        QTest::newRow("metafile") << "scene.wmf" << fixtures::redBlueWmf();
        QTest::newRow("enhanced metafile") << "scene.emf" << fixtures::redBlueEmf();
    }

    void drawnPictures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        {
            // The block closes the file, so its bytes are on disk before the picture is loaded
            // from it.
            QFile file(elsewhere(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        const std::shared_ptr<kv::Picture> shown = kv::Picture::load(elsewhere(name));
        // The reference for the unmarked pixels: the picture drawn by its own draw() at its own
        // size over transparency.
        QImage preview(shown->size(), QImage::Format_ARGB32_Premultiplied);
        preview.fill(Qt::transparent);
        {
            // The painter ends with the block, before the image is read.
            QPainter painter(&preview);
            shown->draw(painter, QRect(QPoint(0, 0), shown->size()));
        }
        createAndWork(QStringLiteral("4"), [&] {
            Form1->Panel1Drop(elsewhere(name));
            whenMarking([&](kv::MarkingWindow *window) {
                drawBox(window, {2, 2}, {20, 20});
                QTest::keyClick(window->canvas(), Qt::Key_Return);
            });
            Form1->MarkScreenshot();
            QCOMPARE(m_boxes.raisedBy(Form1->Button3), QStringList());
        });
        const QString marked = QFileInfo(name).completeBaseName() + QStringLiteral("-marked.png");
        QCOMPARE(imageSources(), QStringList({marked}));
        // Brought to the preview's format, so that the raw pixel values can be compared.
        const QImage saved = QImage(marked).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(saved.size(), preview.size());
        // On the left edge of the box from (2, 2) to (20, 20).
        QCOMPARE(saved.pixelColor(2, 10), QColor(230, 0, 0));
        // All three points lie outside the box. In the 48 by 48 icon, (30, 30) is in the green
        // square while (46, 46) and (10, 45) are in the transparent border.
        for (const QPoint p : {QPoint(30, 30), QPoint(saved.width() - 2, saved.height() - 2), QPoint(10, saved.height() - 3)})
            QCOMPARE(saved.pixel(p), preview.pixel(p));
    }

    // A marked screenshot outlives a crash in the draft, its marks drawn in.
    void draftKeepsTheMarkedPicture()
    {
        QVERIFY(picture().save(elsewhere(QStringLiteral("crash.png"))));
        QTemporaryDir dir;
        const kv::ReportFile report(dir.filePath(QStringLiteral("index.html")));
        report.writeHeader("<html>\r\n");
        QImage kept;
        {
            // A form of its own that goes out of scope without the bug being saved, which is how
            // the case imitates the crash.
            TForm1 form;
            form.startList(report, QStringLiteral("12"));
            form.show();
            form.Panel1Drop(elsewhere(QStringLiteral("crash.png")));
            whenMarking([&](kv::MarkingWindow *window) {
                drawBox(window, {10, 10}, {60, 50});
                kept = window->markedPicture();
                QTest::keyClick(window->canvas(), Qt::Key_S, Qt::ControlModifier);
            });
            form.MarkScreenshot();
            QVERIFY(form.screenshotMarked());
            // Called while the form still exists; the second form, started on the same report and
            // number, restores from what this leaves.
            form.draftKeeper()->flush();
        }
        TForm1 form;
        form.startList(report, QStringLiteral("12"));
        QVERIFY(form.restoreDraft());
        // The marked picture comes back as a pasted screenshot and not as the dropped file. The
        // check also guards the dereference that follows.
        QVERIFY(form.pastedScreenshot() != nullptr);
        QCOMPARE(form.pastedScreenshot()->image().convertToFormat(QImage::Format_RGB32), kept);
    }

    void largeScreenshot()
    {
        QImage large(3840, 2160, QImage::Format_RGB32);
        large.fill(qRgb(90, 90, 90));
        // Stays empty if the window holds no mark, and its left edge of 0 then fails the check
        // against 1000 below.
        QRect box;
        int markShown = 0;
        createAndWork(QStringLiteral("8"), [&] {
            Form1->Panel1ImageDrop(large);
            whenMarking([&](kv::MarkingWindow *window) {
                drawBox(window, {1000, 500}, {3000, 1500});
                // Fitted, one screen pixel covers several of the picture's: the left edge lands
                // within that step of where it was aimed.
                if (!window->marks().isEmpty())
                    box = QRectF(window->marks().first().points.at(0), window->marks().first().points.at(1))
                              .normalized().toRect();
                QTest::keyClick(window->canvas(), Qt::Key_Return);
            });
            Form1->MarkScreenshot();
            // The mark drawn at the width the window offered shows in the bug entry window's
            // picture area, 15 times smaller across.
            const QImage area = Form1->Image1->grab().toImage();
            for (int y = 0; y < area.height(); ++y) {
                for (int x = 0; x < area.width(); ++x) {
                    const QColor c = area.pixelColor(x, y);
                    // Counts pixels near the mark's (230, 0, 0), leaving 40 per channel for the
                    // blending that comes with scaling down. The background's red of 90 is 140
                    // away and does not count.
                    markShown += std::abs(c.red() - 230) <= 40 && c.green() <= 40 && c.blue() <= 40 ? 1 : 0;
                }
            }
            QCOMPARE(m_boxes.raisedBy(Form1->Button3), QStringList());
        });
        // Fifteen times smaller, the 2000 by 1000 box is about 133 by 67 pixels, some 400 around,
        // so 100 asks for about a quarter of the outline.
        QVERIFY2(markShown >= 100, qPrintable(QStringLiteral("%1 pixels of the mark").arg(markShown)));
        QCOMPARE(imageSources(), QStringList({QStringLiteral("8-1-marked.png")}));
        const QImage saved(QStringLiteral("8-1-marked.png"));
        QCOMPARE(saved.size(), large.size());
        QVERIFY(qAbs(box.left() - 1000) <= 12);
        // Looks at the edge where the mark was recorded, not at the 1000 aimed for, and halfway
        // down the box.
        QCOMPARE(saved.pixelColor(box.left(), 1000), QColor(230, 0, 0));
        // The middle of the box keeps the background: a rectangle is an outline, not a fill.
        QCOMPARE(saved.pixelColor(2000, 1000), QColor(90, 90, 90));
    }

    void handedOnWithTheOriginal_data()
    {
        QTest::addColumn<bool>("blurred");
        QTest::newRow("a box: the original goes too") << false;
        QTest::newRow("a blur: the original never goes") << true;
    }

    // What a bug hands to the tracker when its picked screenshot is marked: a blur hides
    // something of the original, which then goes nowhere but the tester's own folder. Last of
    // the cases, since the run's tracker stays set from here on.
    void handedOnWithTheOriginal()
    {
        QFETCH(bool, blurred);
        qputenv("KVETCHPAD_TRACKER_TOKEN", "token");
        // Ten minutes, far longer than the case takes.
        qputenv("KVETCHPAD_TRACKER_RETRY_MS", "600000");
        TrackerLink::setRunProfile(
            kv::TrackerProfile::fromAddress(kv::TrackerKind::Redmine, QStringLiteral("http://127.0.0.1:9/projects/game")));
        const QString path = elsewhere(QStringLiteral("password.png"));
        QVERIFY(picture().save(path));
        // Computed with the attachments' own algorithm and written in hex, to be comparable with
        // the checksums in the outbox.
        const QByteArray originalSum =
            QCryptographicHash::hash(fileBytes(path), kv::AttachmentSet::checksumAlgorithm).toHex();

        createAndWork(QStringLiteral("12"), [&] {
            Form1->Panel1Drop(path);
            whenMarking([&](kv::MarkingWindow *window) {
                // The tool is chosen before drawing; without the click the same drag makes a plain
                // box.
                if (blurred)
                    window->toolButton(kv::MarkCanvas::Tool::Blur)->click();
                drawBox(window, {5, 5}, {100, 80});
                QTest::keyClick(window->canvas(), Qt::Key_S, Qt::ControlModifier);
            });
            Form1->MarkScreenshot();
            QVERIFY(Form1->screenshotMarked());
            QCOMPARE(m_boxes.raisedBy(Form1->Button3), QStringList());
        });
        // The link is let go first, then the outbox is read back from the report's folder through
        // an object of the test's own.
        TrackerLink::release();

        const kv::Outbox::Contents outbox = kv::Outbox(QDir::currentPath()).read();
        // Exactly one entry, checked before entries[0] is used.
        QCOMPARE(outbox.entries.size(), 1);
        QStringList names, sums;
        for (const kv::TrackedFile &file : outbox.entries[0].bug.attachments) {
            names << file.name;
            sums << QString::fromLatin1(file.checksum);
        }
        QCOMPARE(names, blurred ? QStringList({"password-marked.png"}) : QStringList({"password.png", "password-marked.png"}));
        // Compares contents as well as names, so the original would be found even if it were
        // attached under another name.
        QCOMPARE(sums.contains(QString::fromLatin1(originalSum)), !blurred);
        // The page names the marked copy in both rows; what differs is the list of attachments.
        QCOMPARE(imageSources(), QStringList({QStringLiteral("password-marked.png")}));
    }
};

QTEST_MAIN(TestMarkingFlow)
#include "tst_markingflow.moc"
