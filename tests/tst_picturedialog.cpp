/*
 * Drives the open-picture dialog, its preview pane and the preview window through real widgets and
 * compares what they show with files written to a temporary folder. A modal dialog blocks its
 * caller, so a test first queues an action with whenDialogOpens, then calls Execute; the action
 * runs inside the dialog's own event loop, copies what it sees into the test's locals and closes
 * the dialog, and the checks follow once Execute returns. Tests of the pane alone need no dialog
 * and wait for its background load to end. The program also has a second role: started with a
 * special argument, it prints the dialog's geometry for the test that launched it.
 */
#include "widgets/FittedPictureView.h"
#include "picture/PictureFormats.h"
#include "widgets/PicturePreviewPane.h"
#include "widgets/PreviewWindow.h"
#include "widgets/TOpenPictureDialog.h"
#include "ModalHelpers.h"
#include "PictureFixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cstdio>
#include <functional>

#include <sys/stat.h>

namespace {

// Runs `act` on the file dialog once it is up; the dialog must be closed by `act`.
void whenDialogOpens(const std::function<void(QFileDialog *)> &act)
{
    // A zero timer fires only when an event loop runs, so this must be called before the blocking
    // Execute. The lambda holds its own copy of act, because the caller's temporary is gone by
    // then; whatever act captures by reference must still outlive the dialog.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // A failed check in here leaves only this lambda, not the test function that queued it.
        QVERIFY(dialog != nullptr);
        act(dialog);
    });
}

// As the tester does it: the name typed into the dialog's name field, then Open.
void confirmName(QFileDialog *dialog, const QString &name)
{
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(list != nullptr);
    // The file dialog takes rows selected in the list ahead of the text in the name field, so a
    // leftover selection would be confirmed instead of the typed name.
    list->clearSelection();
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(field != nullptr);
    field->setText(name);
    // QFileDialog declares accept as protected while QDialog has it public; the call is virtual,
    // so the file dialog's own handling still runs.
    static_cast<QDialog *>(dialog)->accept();
}

bool writePicture(const QString &path, const QSize &size, const char *format = nullptr)
{
    // With a null format, QImage::save picks the encoder from the file's extension. Passing one
    // explicitly allows content and extension to disagree, as real.png.gif needs.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image.save(path, format);
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure too, so a test never runs on a truncated file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Shows path in the pane and waits until the pane shows what its worker made of it.
bool settledOn(kv::PicturePreviewPane *pane, const QString &path)
{
    pane->showFile(path);
    // Relies on isLoading being true by the time showFile returns for a file that needs the
    // worker; otherwise the wait would end before the load began. The wait runs the event loop,
    // which lets the worker's result arrive, and gives false if the pane is still loading after
    // qWaitFor's default five seconds.
    return QTest::qWaitFor([pane] { return !pane->isLoading(); });
}

// The pane's text when nothing loads.
QString placeholderOf(kv::PicturePreviewPane *pane)
{
    return pane->pictureArea()->placeholder();
}

QComboBox *typeCombo(QFileDialog *dialog)
{
    return dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
}

// As the tester does it: the type entry picked from the list.
void chooseType(QFileDialog *dialog, int index)
{
    QComboBox *types = typeCombo(dialog);
    QVERIFY(types != nullptr);
    types->setCurrentIndex(index);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, and
    // the file dialog applies a new filter on that signal. Without the emit the combo would change
    // but the file list would not.
    Q_EMIT types->activated(index);
}

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot ending in _data once
// before the test it feeds, so files written there exist for all of its rows. Tests build their
// own picker or pane; what they share is the temporary folder and the working directory.
class TestPictureDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void typeList();
    void dialogAsShown();
    void confirmedNames_data();
    void confirmedNames();
    void cancelKeepsNameAndType();
    void droppedFileCountsAsConfirmed();
    void paneShowsFile_data();
    void paneShowsFile();
    void paneFollowsSelection();
    void paneShowsNewestSelection_data();
    void paneShowsNewestSelection();
    void dialogFitsScreen_data();
    void dialogFitsScreen();
    void previewWindow_data();
    void previewWindow();
    void previewByDoubleClick();

private:
    // Deleted with its contents when the test object goes.
    QTemporaryDir m_dir;
    // The working directory as Qt reports it after the change in initTestCase. It is kept apart
    // from m_dir.path() because the system may report the same folder under another path, for
    // example with links resolved.
    QString m_startDir;
};

void TestPictureDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // QImage::save does not create folders, so this has to come before the pictures below. Keeping
    // them in a subfolder also means that a dialog which changed the working directory to the
    // chosen file's folder would be noticed.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("elsewhere")));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_startDir = QDir::currentPath();
    QVERIFY(writePicture(m_dir.filePath(QStringLiteral("elsewhere/shot.png")), QSize(40, 30)));
    QVERIFY(writePicture(m_dir.filePath(QStringLiteral("elsewhere/other.bmp")), QSize(20, 10)));
    QVERIFY(writePicture(m_dir.filePath(QStringLiteral("elsewhere/say \"hi\".png")), QSize(9, 9)));
}

// The tester sees the type entries exactly as the type table writes them, and each entry still
// matches files by its patterns, capital extensions included.
void TestPictureDialog::typeList()
{
    QStringList expected;
    for (const kv::FileType &type : kv::pictureFileTypes())
        expected << type.text;

    QWidget owner;
    kv::TOpenPictureDialog picker(&owner);
    QStringList shown, allPatterns, jpgPatterns;
    bool caseBlind = false;
    whenDialogOpens([&](QFileDialog *dialog) {
        QComboBox *types = typeCombo(dialog);
        auto *files = dialog->findChild<QFileSystemModel *>();
        QVERIFY(types != nullptr && files != nullptr);
        for (int i = 0; i < types->count(); ++i)
            shown << types->itemText(i);
        // Read before chooseType, which replaces the model's name filters with those of the chosen
        // entry.
        allPatterns = files->nameFilters();
        // Without the CaseSensitive flag the model matches patterns regardless of case, which is
        // how "*.jpg" also finds a file ending in .JPG.
        caseBlind = !(files->filter() & QDir::CaseSensitive);
        // Index 0 is the entry for all pictures, active when the dialog opens; index 1 is expected
        // to leave just "*.jpg".
        chooseType(dialog, 1);
        jpgPatterns = files->nameFilters();
        dialog->reject();
    });
    picker.Execute();
    QCOMPARE(shown, expected);
    QCOMPARE(allPatterns, QStringList({"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.ico", "*.emf",
                                       "*.wmf"}));
    QCOMPARE(jpgPatterns, QStringList{"*.jpg"});
    QVERIFY(caseBlind);
}

void TestPictureDialog::dialogAsShown()
{
    QWidget owner;
    kv::TOpenPictureDialog picker(&owner);
    QString title, selectedFilter;
    // Each flag starts at the value the checks below reject, so the test fails if the queued
    // action never runs.
    bool native = true, grip = false, openMode = false, anyFile = false, modal = false;
    whenDialogOpens([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        grip = dialog->isSizeGripEnabled();
        openMode = dialog->acceptMode() == QFileDialog::AcceptOpen;
        anyFile = dialog->fileMode() == QFileDialog::AnyFile;
        modal = dialog->isModal();
        selectedFilter = dialog->selectedNameFilter();
        dialog->reject();
    });
    QVERIFY(!picker.Execute());
    QCOMPARE(title, QStringLiteral("Open"));
    QVERIFY(!native);
    QVERIFY(grip);
    QVERIFY(openMode);
    // AnyFile lets a name be confirmed that matches no existing file; several rows of
    // confirmedNames depend on it.
    QVERIFY(anyFile);
    QVERIFY(modal);
    QVERIFY(selectedFilter.startsWith(QLatin1String("All (")));
}

void TestPictureDialog::confirmedNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // relative to the test folder
    QTest::addColumn<bool>("clicked"); // chosen in the list instead of typed

    QTest::newRow("picture in another folder")
        << m_dir.filePath("elsewhere/shot.png") << "elsewhere/shot.png" << false;
    QTest::newRow("name not in the type list")
        << m_dir.filePath("elsewhere/notes.txt") << "elsewhere/notes.txt" << false;
    QTest::newRow("name without extension")
        << m_dir.filePath("elsewhere/shot") << "elsewhere/shot" << false;
    QTest::newRow("folder that does not exist")
        << m_dir.filePath("nowhere/shot.jpg") << "nowhere/shot.jpg" << false;
    // A bare name is resolved against the folder the dialog shows, not the working directory: with
    // "elsewhere" shown, "typed name.png" comes back as elsewhere/typed name.png although no such
    // file exists.
    QTest::newRow("relative to the shown folder") << "typed name.png"
                                                  << "elsewhere/typed name.png" << false;
    // Qt reads double quotes in the name field as delimiters between several names, so this name
    // is picked in the list rather than typed.
    QTest::newRow("double quote in the name, clicked")
        << m_dir.filePath("elsewhere/say \"hi\".png") << "elsewhere/say \"hi\".png" << true;
}

// Whatever name is confirmed comes back as a full path, and the working directory stays put.
void TestPictureDialog::confirmedNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, clicked);

    QWidget owner;
    kv::TOpenPictureDialog picker(&owner);
    whenDialogOpens([&](QFileDialog *dialog) {
        // The dialog must show this folder before anything is confirmed, both for the relative
        // name and for the row that picks from the list.
        dialog->setDirectory(m_dir.filePath("elsewhere"));
        if (clicked)
            chooseInList(dialog, typed);
        else
            confirmName(dialog, typed);
    });
    QVERIFY(picker.Execute());
    QCOMPARE(picker.FileName(), m_dir.filePath(expected));
    // Compared with the path recorded at the start, since browsing to "elsewhere" must not move
    // the process there.
    QCOMPARE(QDir::currentPath(), m_startDir);

    // Opened again and confirmed as it comes up, the dialog hands back the same name.
    whenDialogOpens([](QFileDialog *dialog) { static_cast<QDialog *>(dialog)->accept(); });
    // Nothing is typed or selected this time, so the name can only come from what the picker
    // remembered of the first run.
    QVERIFY(picker.Execute());
    QCOMPARE(picker.FileName(), m_dir.filePath(expected));
}

void TestPictureDialog::cancelKeepsNameAndType()
{
    QWidget owner;
    kv::TOpenPictureDialog picker(&owner);

    whenDialogOpens([](QFileDialog *dialog) { dialog->reject(); });
    QVERIFY(!picker.Execute());
    // Cancelling before anything was ever confirmed leaves the name empty.
    QCOMPARE(picker.FileName(), QString());

    const QString shot = m_dir.filePath("elsewhere/shot.png");
    // typeTexts and the combo box share one order, so entry 4 here is the text of the entry chosen
    // by index 4 below.
    const QString bitmaps = picker.typeTexts().at(4);
    whenDialogOpens([&](QFileDialog *dialog) {
        chooseType(dialog, 4);
        // The name ends in .png while the bitmap type is active: the type filters the list but
        // does not restrict or alter a typed name.
        confirmName(dialog, shot);
    });
    QVERIFY(picker.Execute());
    QCOMPARE(picker.FileName(), shot);

    // The next runs open on the confirmed name and type; cancelling changes neither.
    for (int run = 0; run < 2; ++run) {
        // The first pass shows that the confirmed state is restored. The second shows that the
        // type and file picked in the first pass, then cancelled, were not remembered.
        QString shownFilter;
        QStringList shownFiles;
        whenDialogOpens([&](QFileDialog *dialog) {
            // Both values are read before the action changes the type and the selection, so they
            // show how the dialog came up.
            shownFilter = dialog->selectedNameFilter();
            shownFiles = dialog->selectedFiles();
            chooseType(dialog, 1);
            dialog->selectFile(m_dir.filePath("elsewhere/other.bmp"));
            dialog->reject();
        });
        QVERIFY(!picker.Execute());
        QCOMPARE(picker.FileName(), shot);
        QCOMPARE(shownFilter, bitmaps);
        QCOMPARE(shownFiles, QStringList{shot});
    }
}

void TestPictureDialog::droppedFileCountsAsConfirmed()
{
    QWidget owner;
    kv::TOpenPictureDialog picker(&owner);
    const QString dropped = m_dir.filePath("elsewhere/other.bmp");
    // Confirms a file without any dialog having been opened; the next one must still come up with
    // it selected.
    picker.confirm(dropped);
    QCOMPARE(picker.FileName(), dropped);

    QStringList shownFiles;
    whenDialogOpens([&](QFileDialog *dialog) {
        shownFiles = dialog->selectedFiles();
        dialog->reject();
    });
    QVERIFY(!picker.Execute());
    QCOMPARE(picker.FileName(), dropped);
    QCOMPARE(shownFiles, QStringList{dropped});
}

void TestPictureDialog::paneShowsFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("caption");

    const QString none = QStringLiteral("Picture:");
    QVERIFY(writePicture(m_dir.filePath("pane.png"), QSize(64, 48)));
    QVERIFY(writePicture(m_dir.filePath("PANE.BMP"), QSize(300, 7)));
    QVERIFY(writePicture(m_dir.filePath("real.png.gif"), QSize(5, 5), "PNG"));
    // The two damaged files fail at different depths: this one has no PNG signature at all, while
    // broken.bmp has the right two-byte mark and then ends.
    QVERIFY(writeBytes(m_dir.filePath("broken.png"), "not a picture at all"));
    QVERIFY(writeBytes(m_dir.filePath("broken.bmp"), "BM"));
    // A folder whose name carries a picture extension, so the extension alone cannot decide that
    // there is something to load.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.png")));
    // Selecting such files once froze the dialog for seconds and took gigabytes.
    QVERIFY(writeBytes(m_dir.filePath("plot.emf"), fixtures::lineEmf(100000)));
    QFile::link(QStringLiteral("/dev/zero"), m_dir.filePath("zero.png"));
    // Opening a pipe for reading normally blocks until someone writes to it, and nobody does here,
    // so the load has to turn it away by its file type.
    mkfifo(QFile::encodeName(m_dir.filePath("pipe.jpg")).constData(), 0600);

    // The expected captions begin with a space; it belongs to the text being compared.
    QTest::newRow("png") << "pane.png"
                         << " (64x48)";
    QTest::newRow("bitmap, capital extension") << "PANE.BMP"
                                               << " (300x7)";
    QTest::newRow("missing file") << "missing.png" << none;
    QTest::newRow("folder") << "folder.png" << none;
    QTest::newRow("extension not in the list") << "real.png.gif" << none;
    QTest::newRow("damaged png") << "broken.png" << none;
    QTest::newRow("short bitmap") << "broken.bmp" << none;
    QTest::newRow("metafile beyond the preview's budget") << "plot.emf" << none;
    QTest::newRow("link to /dev/zero") << "zero.png" << none;
    QTest::newRow("named pipe") << "pipe.jpg" << none;
    QTest::newRow("nothing selected") << "" << none;
}

// Each selection replaces what the pane showed before; anything that does not load leaves the
// pane empty without a word.
void TestPictureDialog::paneShowsFile()
{
    QFETCH(QString, file);
    QFETCH(QString, caption);
    // The bare caption doubles as the mark of a row that must not load; the button and picture
    // checks are derived from it.
    const bool loads = caption != QLatin1String("Picture:");

    kv::PicturePreviewPane pane;
    QCOMPARE(pane.caption()->text(), QStringLiteral("Picture:"));
    QCOMPARE(placeholderOf(&pane), QStringLiteral("(None)"));
    QVERIFY(!pane.previewButton()->isEnabled());
    QCOMPARE(pane.previewButton()->toolTip(), QStringLiteral("Preview"));

    // Each file is shown once after a picture that loaded and once after a file that did not, so
    // neither a leftover picture nor a leftover failure can affect the result.
    for (const QString &before : {QStringLiteral("pane.png"), QStringLiteral("missing.png")}) {
        QVERIFY(settledOn(&pane, m_dir.filePath(before)));
        // The empty row passes an empty path on purpose: m_dir.filePath of an empty name gives the
        // folder itself, which would be a different case.
        QVERIFY(settledOn(&pane, file.isEmpty() ? QString() : m_dir.filePath(file)));
        QCOMPARE(pane.caption()->text(), caption);
        QCOMPARE(placeholderOf(&pane), QStringLiteral("(None)"));
        QCOMPARE(pane.previewButton()->isEnabled(), loads);
        QCOMPARE(pane.pictureArea()->picture() != nullptr, loads);
    }
}

// Moving the selection in the dialog's file list updates the pane.
void TestPictureDialog::paneFollowsSelection()
{
    QWidget owner;
    kv::TOpenPictureDialog picker(&owner);
    QString atOpen, afterFirst, afterSecond;
    bool enabled = false;
    whenDialogOpens([&](QFileDialog *dialog) {
        auto *pane = dialog->findChild<kv::PicturePreviewPane *>();
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        auto *files = dialog->findChild<QFileSystemModel *>();
        QVERIFY(pane != nullptr && list != nullptr && files != nullptr);
        // The list must use the file model directly, because the indexes taken from that model
        // below are handed to the list; with a proxy in between they would belong to the wrong
        // model.
        QCOMPARE(list->model(), files);
        atOpen = pane->caption()->text();
        dialog->setDirectory(m_dir.filePath("elsewhere"));
        const auto click = [&](const QString &name) {
            const QModelIndex item = files->index(m_dir.filePath("elsewhere/" + name));
            QVERIFY(item.isValid());
            list->setCurrentIndex(item);
            // This wait runs a nested event loop inside the dialog's own, so the pane can finish
            // while the dialog stays open. A failure leaves only click, and the action goes on to
            // reject the dialog.
            QVERIFY(QTest::qWaitFor([pane] { return !pane->isLoading(); }));
        };
        click(QStringLiteral("shot.png"));
        afterFirst = pane->caption()->text();
        enabled = pane->previewButton()->isEnabled();
        click(QStringLiteral("other.bmp"));
        afterSecond = pane->caption()->text();
        dialog->reject();
    });
    picker.Execute();
    QCOMPARE(atOpen, QStringLiteral("Picture:"));
    QCOMPARE(afterFirst, QStringLiteral(" (40x30)"));
    QVERIFY(enabled);
    QCOMPARE(afterSecond, QStringLiteral(" (20x10)"));
}

void TestPictureDialog::paneShowsNewestSelection_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("caption");
    // Large enough that decoding takes noticeably longer than for the 30x20 last picture. The
    // widths 2401, 2402 and 2403 differ, so a wrong caption tells which selection came through.
    for (int i = 1; i <= 3; ++i)
        QVERIFY(writePicture(m_dir.filePath(QStringLiteral("walk-%1.png").arg(i)), QSize(2400 + i, 1600)));
    QVERIFY(writePicture(m_dir.filePath("walk-last.png"), QSize(30, 20)));
    QVERIFY(writeBytes(m_dir.filePath("walk-broken.png"), "not a picture"));
    QTest::newRow("last one loads") << "walk-last.png" << " (30x20)";
    QTest::newRow("last one is missing") << "walk-missing.png" << "Picture:";
    QTest::newRow("last one is damaged") << "walk-broken.png" << "Picture:";
}

// Selections in quick succession, as arrowing through a folder gives them: the pane settles
// once, on the last, and no picture of an earlier one turns up after it.
void TestPictureDialog::paneShowsNewestSelection()
{
    QFETCH(QString, last);
    QFETCH(QString, caption);
    kv::PicturePreviewPane pane;
    pane.resize(300, 300);
    pane.show();
    // Connected before the first showFile, so a signal from any of the selections is counted.
    QSignalSpy settled(&pane, &kv::PicturePreviewPane::settled);
    for (int i = 1; i <= 3; ++i) {
        pane.showFile(m_dir.filePath(QStringLiteral("walk-%1.png").arg(i)));
        // No events are processed between showFile and these checks, so the pane must clear itself
        // within the call rather than when the worker answers.
        QCOMPARE(pane.caption()->text(), QStringLiteral("Picture:"));
        QVERIFY(!pane.previewButton()->isEnabled());
    }
    pane.showFile(m_dir.filePath(last));
    QVERIFY(QTest::qWaitFor([&] { return !pane.isLoading(); }));
    // Long enough for the earlier selections' decoding to have ended had it not been given up.
    QTest::qWait(1000);
    // Four files were shown but only one settles; the three that were overtaken must not report
    // even after the extra second.
    QCOMPARE(settled.count(), 1);
    QCOMPARE(pane.caption()->text(), caption);
    QCOMPARE(pane.previewButton()->isEnabled(), caption != QLatin1String("Picture:"));
    QCOMPARE(pane.pictureArea()->picture() != nullptr, caption != QLatin1String("Picture:"));
}

void TestPictureDialog::dialogFitsScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    QTest::newRow("1280 x 800 at scale 1") << QSize(1280, 800) << "1";
    QTest::newRow("2560 x 1600 at scale 2") << QSize(2560, 1600) << "2";
    QTest::newRow("1920 x 1080 at scale 1.5") << QSize(1920, 1080) << "1.5";
    QTest::newRow("3840 x 2160 at scale 3") << QSize(3840, 2160) << "3";
    QTest::newRow("1024 x 600 at scale 1") << QSize(1024, 600) << "1";
    // In device-independent pixels this screen is just 683 x 384, the smallest of the set.
    QTest::newRow("1366 x 768 at scale 2") << QSize(1366, 768) << "2";
}

// The scale is fixed when the application starts, so each case runs the dialog in a copy of
// this program started on a screen of that size and scale; the copy reports the dialog's frame,
// the preview pane and the screen's available area in device-independent pixels.
void TestPictureDialog::dialogFitsScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    const QString config = m_dir.filePath(QStringLiteral("screen-%1x%2.json").arg(screen.width()).arg(screen.height()));
    // The offscreen platform plugin builds its screen from this file. The size is in physical
    // pixels; the scale factor is applied on top through the environment.
    QVERIFY(writeBytes(config, QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                                              "\"width\": %1, \"height\": %2, \"logicalDpi\": 96}]}")
                                   .arg(screen.width()).arg(screen.height()).toUtf8()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--kv-dialog-geometry")});
    QVERIFY(child.waitForFinished(60000));
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    // The trim removes the last line break, which would otherwise add an empty fourth entry. The
    // child must therefore print nothing else on standard output.
    QCOMPARE(lines.size(), 3);
    const auto rect = [](const QByteArray &line) {
        const QList<QByteArray> n = line.split(' ');
        // A line that does not hold four numbers becomes a null rectangle, which fails the checks
        // below, as contains is false for a null rectangle.
        return n.size() == 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()) : QRect();
    };
    const QRect available = rect(lines[0]), frame = rect(lines[1]), pane = rect(lines[2]);
    const QByteArray figures = lines.join(" | ");
    // Shows that the size and scale took effect in the child: 1366 pixels at scale 2 allow at most
    // 683, so an ignored scale would fail here. Rounding up leaves room for sizes that do not
    // divide evenly.
    QVERIFY2(available.isValid() && available.width() <= qCeil(screen.width() / scale.toDouble()), figures);
    QVERIFY2(available.contains(frame), figures);
    // A pane that was hidden to save room arrives as a null rectangle and fails here too, so the
    // dialog cannot fit the screen by dropping its preview.
    QVERIFY2(frame.contains(pane) && pane.width() >= 150, figures);
}

void TestPictureDialog::previewWindow_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::newRow("small") << QSize(120, 80);
    QTest::newRow("icon-sized") << QSize(16, 16);
    // Sized from the screen rather than fixed: the pane decodes within its small processor-time
    // budget, which a much larger picture can outrun in a sanitizer build on a busy machine.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // Exceeds the limit in width while keeping a modest height, so the two directions are seen to
    // be limited separately.
    QTest::newRow("wider than the screen") << QSize(screen.width() * 2, 300);
    QTest::newRow("larger than the screen") << screen * 2;
}

// The preview shows the picture at its own size with a 5-pixel margin inside a 1-pixel frame,
// but never more than three quarters of the screen, and sits in the screen's centre.
void TestPictureDialog::previewWindow()
{
    QFETCH(QSize, pictureSize);
    const QString path = m_dir.filePath(
        QStringLiteral("preview-%1x%2.png").arg(pictureSize.width()).arg(pictureSize.height()));
    QVERIFY(writePicture(path, pictureSize));

    QWidget owner;
    // Owned by the parent widget, which deletes it at the end of the test.
    auto *pane = new kv::PicturePreviewPane(&owner);
    owner.show();
    QVERIFY(settledOn(pane, path));
    QVERIFY(pane->previewButton()->isEnabled());

    QString title;
    bool tool = false, modal = false, sizable = false, visible = false, closedByEsc = false;
    QRect geometry, frame, area;
    // Queued before the click, because the click does not return until the modal preview closes.
    // The locals captured by reference stay alive for that whole time.
    QTimer::singleShot(0, [&] {
        auto *window = qobject_cast<kv::PreviewWindow *>(QApplication::activeModalWidget());
        QVERIFY(window != nullptr);
        title = window->windowTitle();
        // Qt::Tool is made up of several window-type bits that other types share, so the whole
        // masked type is compared instead of testing a flag.
        tool = (window->windowFlags() & Qt::WindowType_Mask) == Qt::Tool;
        modal = window->isModal();
        // A window of fixed size has equal minimum and maximum sizes.
        sizable = window->minimumSize() != window->maximumSize();
        visible = window->isVisible();
        geometry = window->geometry();
        frame = window->frameGeometry();
        area = window->pictureArea()->geometry();
        QTest::keyClick(window, Qt::Key_Escape);
        closedByEsc = !window->isVisible();
        // If Escape did not close the window, it is closed here; otherwise the click below would
        // never return and the test would hang instead of failing.
        if (!closedByEsc)
            window->reject();
    });
    QTest::mouseClick(pane->previewButton(), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Preview"));
    QVERIFY(tool);
    QVERIFY(modal);
    QVERIFY(sizable);
    QVERIFY(visible);
    QVERIFY(closedByEsc);

    const QRect screen = owner.screen()->geometry();
    const QSize limit(screen.width() * 3 / 4, screen.height() * 3 / 4);
    // Margin and frame take 5 + 1 pixels on each side, 12 in each direction: a 120x80 picture
    // wants a 132x92 window. On a screen 1280 wide the limit is 960, so a picture of 2560 wants
    // 2572 and gets 960.
    const QSize wanted = pictureSize + QSize(12, 12);
    QCOMPARE(geometry.size(), wanted.boundedTo(limit));
    // Holds for limited windows as well: the picture area shrinks and the margin stays.
    QCOMPARE(area.size(), geometry.size() - QSize(12, 12));
    // The frame with its title bar is centred, not just the contents. One pixel is allowed because
    // a centre in whole pixels is rounded when a size is even.
    QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
}

void TestPictureDialog::previewByDoubleClick()
{
    const QString path = m_dir.filePath(QStringLiteral("elsewhere/shot.png"));
    kv::PicturePreviewPane pane;
    pane.show();

    bool opened = false;
    auto watch = [&] {
        // Queued anew for each double click. If a preview opens, its event loop runs this, which
        // records it and closes the window so that the double click can return.
        QTimer::singleShot(0, [&] {
            auto *window = qobject_cast<kv::PreviewWindow *>(QApplication::activeModalWidget());
            opened = window != nullptr;
            if (window)
                window->reject();
        });
    };

    // Without a picture there is nothing to preview.
    watch();
    QTest::mouseDClick(pane.pictureArea(), Qt::LeftButton);
    QVERIFY(!opened);
    // With no preview opened, the queued check may still be waiting; it is run off here so that it
    // cannot fire during the second half.
    QCoreApplication::processEvents();

    QVERIFY(settledOn(&pane, path));
    watch();
    // Blocks until the queued check has closed the preview, so opened is already set on the next
    // line.
    QTest::mouseDClick(pane.pictureArea(), Qt::LeftButton);
    QVERIFY(opened);
}

// In the copy of this program that dialogFitsScreen starts: the dialog's available screen area,
// frame and preview pane, one rectangle a line.
int reportDialogGeometry()
{
    QWidget owner;
    kv::TOpenPictureDialog picker(&owner);
    QRect available, frame, pane;
    whenDialogOpens([&](QFileDialog *dialog) {
        // All three are read while the dialog is on screen, since its final place and size are
        // known only then.
        available = dialog->screen()->availableGeometry();
        frame = dialog->frameGeometry();
        // A missing or hidden pane leaves the rectangle null, printed as "0 0 0 0". A visible one
        // is converted to global coordinates, so that it can be compared with the frame.
        if (auto *shown = dialog->findChild<kv::PicturePreviewPane *>(); shown && shown->isVisible())
            pane = QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size());
        dialog->reject();
    });
    picker.Execute();
    for (const QRect &r : {available, frame, pane})
        std::printf("%d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
    return 0;
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Handled before Qt Test sees the arguments, as it would reject this one as unknown. The child
    // therefore runs no tests and leaves before the 96 dpi setting below.
    if (argc == 2 && qstrcmp(argv[1], "--kv-dialog-geometry") == 0)
        return reportDialogGeometry();
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestPictureDialog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_picturedialog.moc"
