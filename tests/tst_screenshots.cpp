#include "capture/ScreenGrabber.h"
#include "widgets/DropPanel.h"
#include "picture/BackgroundPictureLoad.h"
#include "picture/ImagePicture.h"
#include "widgets/TImage.h"
#include "report/ReportBlocks.h"
#include "ui/Program.h"
#include "report/DraftKeeper.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ModalHelpers.h"
#include "ListFlow.h"
#include "ScreenshotFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <tuple>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// How a bug's screenshot reaches the report through the bug entry window: dropped files and
// picture data on the screenshot panel, pictures pasted from the clipboard, and files picked
// outside the report's folder, which are copied beside it when the bug is saved.

namespace {

QImage picture(const QColor &colour, const QSize &size = QSize(40, 30))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    // A second colour, so that a mirrored or shifted copy does not pass for the same pixels.
    for (int x = 0; x < size.width() / 2; ++x)
        image.setPixelColor(x, 0, QColor(10, 200, 30, 128));
    return image;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

quint32 pngCrc(const QByteArray &typeAndData)
{
    quint32 c = 0xffffffffu;
    for (const char byte : typeAndData) {
        c ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

QByteArray be32(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    return be32(quint32(data.size())) + type + data + be32(pngCrc(type + data));
}

// A PNG that announces `side` × `side` RGB pixels and carries no image data: enough for a
// reader to know the picture's size, and so whether it can hold it.
QByteArray pngAnnouncing(quint32 side)
{
    const QByteArray header = be32(side) + be32(side) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IEND", {});
}

// Picture data as the desktop's clipboard and drags offer it: PNG bytes that become a picture
// only when asked for one, and no picture at all when the reader refuses them.
class EncodedPictureData : public QMimeData {
public:
    explicit EncodedPictureData(QByteArray png) : m_png(std::move(png)) {}
    QStringList formats() const override
    {
        return {QStringLiteral("image/png"), QStringLiteral("application/x-qt-image")};
    }

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        if (format == u"application/x-qt-image")
            return QImage::fromData(m_png, "PNG");
        return format == u"image/png" ? QVariant(m_png) : QMimeData::retrieveData(format, type);
    }

private:
    QByteArray m_png;
};

// A PNG as a screenshot tool offers it, with a text chunk: written again by any encoder, its
// bytes would differ.
QByteArray toolPng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setText(QStringLiteral("Software"), QStringLiteral("screenshot tool"));
    writer.write(image);
    return bytes;
}

// The first chunk of the type with one byte of its data changed and its checksum left.
QByteArray withBadCrc(QByteArray png, const QByteArray &type)
{
    const qsizetype at = png.indexOf(type);
    png[at + 4] = char(png[at + 4] ^ 0x5a);
    return png;
}

// The picture's one IDAT chunk with its zlib stream replaced by what `change` makes of it, the
// chunk's checksum right: only the compressed data is at fault.
template <class Change>
QByteArray withImageData(const QByteArray &png, Change change)
{
    const qsizetype type = png.indexOf("IDAT");
    const quint32 length = qFromBigEndian<quint32>(png.constData() + type - 4);
    const QByteArray stream = change(png.mid(type + 4, length));
    return png.left(type - 4) + pngChunk("IDAT", stream) + png.mid(type + 4 + length + 4);
}

// Deflate data with one byte in its middle changed: it no longer inflates to what it held.
QByteArray damagedDeflate(QByteArray stream)
{
    stream[stream.size() / 2] = char(stream[stream.size() / 2] ^ 0x5a);
    return stream;
}

// Rows that inflate well, the first of them with a filter type no reader knows.
QByteArray unknownFilter(const QByteArray &stream)
{
    QByteArray rows = qUncompress(be32(quint32(1) << 20) + stream);
    rows[0] = char(9);
    return qCompress(rows).mid(4);
}

// What the screenshot area shows in its middle.
QColor shownColour()
{
    const QImage grabbed = Form1->Image1->grab().toImage();
    return grabbed.pixelColor(grabbed.width() / 2, grabbed.height() / 2);
}

// A drag that ends at `at` in the bug entry window, delivered as the platform delivers it: the
// enter to the widget under the point, from where it travels to a widget that accepts drops.
bool dropAt(const QPoint &at, QMimeData *mime)
{
    QWidget *target = Form1->childAt(at);
    if (target == nullptr)
        target = Form1;
    const QPoint local = target->mapFrom(Form1, at);
    QDragEnterEvent enter(local, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(local), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QCoreApplication::processEvents();
    return drop.isAccepted();
}

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    QString m_elsewhere;
    ErrorBoxAnswerer m_boxes;

    QString elsewhere(const QString &name) const { return m_elsewhere + u'/' + name; }

    // Create in the start window; `work` runs while the bug entry window is shown modally.
    // `overOpenList`: the list before was left open, so Create offers it first; "Нет" starts
    // the new one.
    void createAndWork(const QString &number, const std::function<void()> &work, bool overOpenList = false)
    {
        if (!overOpenList) {
            ::createAndWork(m_boxes, number, work);
            return;
        }
        Form2->nomer->setText(number);
        bool ran = false;
        const auto inBugEntry = [&] {
            ran = true;
            work();
            if (Form1->isVisible())
                Form1->close();
        };
        whenModal([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            QTimer::singleShot(0, Form1, inBugEntry);
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == QStringLiteral("Нет"))
                    button->click();
            }
        });
        Form2->Button3->click();
        QVERIFY(ran);
    }

    QStringList click(QAbstractButton *button)
    {
        return m_boxes.raisedBy(button);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_startDir = QDir::currentPath();
        createWindows();
        Form2->show();
        m_boxes.start();
    }

    void cleanupTestCase()
    {
        m_boxes.stop();
        destroyWindows();
        QDir::setCurrent(m_startDir);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("report")));
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("shots")));
        QVERIFY(QDir::setCurrent(m_dir->filePath(QStringLiteral("report"))));
        m_elsewhere = m_dir->filePath(QStringLiteral("shots"));
        Form2->endpanel->hide();
        QApplication::clipboard()->clear();
    }

    void cleanup()
    {
        QDir::setCurrent(m_startDir);
        m_dir.reset();
    }

    void dropsOverAListsLife_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("on the picture area") << QPoint(8 + 136, 40 + 150);
        QTest::newRow("on the panel's label") << QPoint(8 + 30, 40 + 14);
        QTest::newRow("on the panel's edge") << QPoint(8 + 3, 40 + 278);
    }

    // Bug 1, bug 2 after Next (picture area hidden), and bug 1 of a second list begun after the
    // first was left unfinished all take a drop anywhere on the screenshot panel.
    void dropsOverAListsLife()
    {
        QFETCH(QPoint, at);
        QVERIFY(picture(Qt::red).save(elsewhere(QStringLiteral("first.png"))));
        QVERIFY(picture(Qt::blue).save(elsewhere(QStringLiteral("second list.png"))));
        const QImage dropped = picture(Qt::green, QSize(33, 17));

        createAndWork(QStringLiteral("12"), [&] {
            QMimeData file;
            file.setUrls({QUrl::fromLocalFile(elsewhere(QStringLiteral("first.png")))});
            QVERIFY(dropAt(at, &file));
            QCOMPARE(shotpath, elsewhere(QStringLiteral("first.png")));
            QCOMPARE(shownColour(), QColor(Qt::red));
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            QVERIFY(!Form1->Image1->isVisible());

            QMimeData data;
            data.setImageData(dropped);
            QVERIFY(dropAt(at, &data));
            QVERIFY(Form1->Image1->isVisible());
            QVERIFY(shotpath.isEmpty());
            QCOMPARE(shownColour(), QColor(Qt::green));
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            // Left by the close box, so that the start window takes a second list.
        });
        QCOMPARE(imageSources(), QStringList({QStringLiteral("first.png"),
                                              QStringLiteral("12-2.png")}));
        QCOMPARE(fileBytes(QStringLiteral("first.png")),
                 fileBytes(elsewhere(QStringLiteral("first.png"))));
        QVERIFY(samePixels(QImage(QStringLiteral("12-2.png")), dropped));

        createAndWork(QStringLiteral("13"), [&] {
            QVERIFY(!Form1->Image1->isVisible());
            QMimeData file;
            file.setUrls({QUrl::fromLocalFile(elsewhere(QStringLiteral("second list.png")))});
            QVERIFY(dropAt(at, &file));
            QVERIFY(Form1->Image1->isVisible());
            QCOMPARE(shownColour(), QColor(Qt::blue));
            QCOMPARE(click(Form1->Button3).join(u'\n'), QString());
        }, true);
        QCOMPARE(imageSources(), QStringList{QStringLiteral("second list.png")});
    }

    // What is not a picture is refused, and the bug keeps its screenshot.
    void dropsThatAreRefused()
    {
        QVERIFY(QDir(m_elsewhere).mkdir(QStringLiteral("folder")));
        createAndWork(QStringLiteral("1"), [&] {
            const QPoint at(8 + 136, 40 + 150);
            QMimeData text;
            text.setText(QStringLiteral("just text"));
            QVERIFY(!dropAt(at, &text));
            QMimeData folder;
            folder.setUrls({QUrl::fromLocalFile(elsewhere(QStringLiteral("folder")))});
            QVERIFY(!dropAt(at, &folder));
            QMimeData remote;
            remote.setUrls({QUrl(QStringLiteral("https://example.org/shot.png"))});
            QVERIFY(!dropAt(at, &remote));
            QVERIFY(shotpath.isEmpty());
            QVERIFY(!Form1->pastedScreenshot());
        });
    }

    void pasteTakesAPicture_data()
    {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<int>("focus"); // severity, screenshot button, Next
        QTest::newRow("Ctrl+V on the severity")
            << QKeyCombination(Qt::ControlModifier, Qt::Key_V) << 0;
        QTest::newRow("Shift+Insert on the screenshot button")
            << QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert) << 1;
        QTest::newRow("Ctrl+V on Next") << QKeyCombination(Qt::ControlModifier, Qt::Key_V) << 2;
    }

    // The picture is shown stretched at once and written as a PNG of the same pixels, named
    // after the bug, when the bug is saved; a name already taken by other bytes gets a free one.
    void pasteTakesAPicture()
    {
        QFETCH(QKeyCombination, keys);
        QFETCH(int, focus);
        const QImage first = picture(QColor(200, 100, 0), QSize(64, 48));
        const QImage second = picture(QColor(0, 100, 200), QSize(7, 300));
        QVERIFY(writeBytes(QStringLiteral("12-2.png"), "not this bug's picture"));

        createAndWork(QStringLiteral("12"), [&] {
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            Form1->opisanie->setPlainText(QStringLiteral("Описание"));
            QWidget *const focused
                = QWidgetList{Form1->stepen, Form1->Button1, Form1->Button2}.at(focus);
            for (const QImage &image : {first, second}) {
                focused->setFocus();
                QApplication::clipboard()->setImage(image);
                QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
                QVERIFY(Form1->pastedScreenshot());
                QVERIFY(samePixels(Form1->pastedScreenshot()->image(), image));
                QVERIFY(Form1->Image1->isVisible());
                QCOMPARE(Form1->Image1->picture(), Form1->pastedScreenshot());
                QCOMPARE(Form1->opisanie->toPlainText(), QStringLiteral("Описание"));
                QCOMPARE(shownColour(), image.pixelColor(image.width() / 2, image.height() / 2));
                QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
                QVERIFY(!Form1->pastedScreenshot());
                Form1->opisanie->setPlainText(QStringLiteral("Описание"));
            }
        });
        QCOMPARE(imageSources(), QStringList({QStringLiteral("12-1.png"),
                                              QStringLiteral("12-2 (2).png")}));
        QVERIFY(samePixels(QImage(QStringLiteral("12-1.png"), "png"), first));
        QVERIFY(samePixels(QImage(QStringLiteral("12-2 (2).png"), "png"), second));
        QCOMPARE(fileBytes(QStringLiteral("12-2.png")), QByteArray("not this bug's picture"));
    }

    // Picture data past what the program can hold is refused in the error box, whether pasted
    // or dropped, and the bug keeps the screenshot it had.
    void pictureTooLargeToHold()
    {
        createAndWork(QStringLiteral("3"), [&] {
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            QApplication::clipboard()->setMimeData(new EncodedPictureData(pngAnnouncing(20000)));
            Form1->stepen->setFocus();
            QCOMPARE(m_boxes.raisedBy([] { QTest::keyClick(Form1->stepen, Qt::Key_V, Qt::ControlModifier); }),
                     QStringList{QStringLiteral("Picture too large.")});
            QVERIFY(!Form1->pastedScreenshot());
            QVERIFY(!Form1->Image1->picture());

            EncodedPictureData dropped(pngAnnouncing(20000));
            bool accepted = false;
            QCOMPARE(m_boxes.raisedBy([&] { accepted = dropAt(QPoint(8 + 136, 40 + 150), &dropped); }),
                     QStringList{QStringLiteral("Picture too large.")});
            QVERIFY(accepted);
            QVERIFY(!Form1->pastedScreenshot());
            QVERIFY(shotpath.isEmpty());
        });
    }

    void pastedPngKeptAsItCame_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("nextAtOnce");
        QTest::newRow("pasted, Next once shown") << false << false;
        QTest::newRow("pasted, Next at once") << false << true;
        QTest::newRow("dropped, Next once shown") << true << false;
        QTest::newRow("dropped, Next at once") << true << true;
    }

    // PNG bytes from the clipboard or a drop are the bug's picture file byte for byte; the
    // picture shows once it has decoded, and Next pressed before that waits for it.
    void pastedPngKeptAsItCame()
    {
        QFETCH(bool, dropped);
        QFETCH(bool, nextAtOnce);
        const QImage image = picture(QColor(200, 100, 0), QSize(64, 48));
        const QByteArray png = toolPng(image);
        createAndWork(QStringLiteral("12"), [&] {
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            if (dropped) {
                EncodedPictureData data(png);
                QVERIFY(dropAt(QPoint(8 + 136, 40 + 150), &data));
            } else {
                QApplication::clipboard()->setMimeData(new EncodedPictureData(png));
                Form1->stepen->setFocus();
                QTest::keyClick(Form1->stepen, Qt::Key_V, Qt::ControlModifier);
            }
            if (!nextAtOnce) {
                QTRY_VERIFY(Form1->pastedScreenshot());
                QVERIFY(samePixels(Form1->pastedScreenshot()->image(), image));
                QCOMPARE(Form1->Image1->picture(), Form1->pastedScreenshot());
                QCOMPARE(shownColour(), image.pixelColor(32, 24));
            }
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            QVERIFY(!Form1->pastedScreenshot());
        });
        QCOMPARE(imageSources(), QStringList{QStringLiteral("12-1.png")});
        QCOMPARE(fileBytes(QStringLiteral("12-1.png")), png);
    }

    void hostilePngRefused_data()
    {
        const QByteArray png = toolPng(picture(QColor(0, 100, 200), QSize(300, 200)));
        QTest::addColumn<QByteArray>("hostile");
        QTest::addColumn<bool>("atPaste"); // found in the chunks before the image data
        QTest::addColumn<bool>("nextAtOnce");
        const QList<std::tuple<const char *, QByteArray, bool>> kinds = {
            {"truncated", png.left(png.size() * 2 / 3), false},
            {"a bomb of 60000 x 60000", pngAnnouncing(60000), true},
            {"bad image data checksum", withBadCrc(png, "IDAT"), false},
            {"bad text checksum", withBadCrc(png, "tEXt"), true},
            {"damaged deflate data", withImageData(png, damagedDeflate), false},
            {"unknown row filter", withImageData(png, unknownFilter), false},
        };
        for (const auto &[name, bytes, atPaste] : kinds) {
            QTest::addRow("%s, Next later", name) << bytes << atPaste << false;
            QTest::addRow("%s, Next at once", name) << bytes << atPaste << true;
        }
    }

    // Damaged or oversized PNG bytes get the message picture data past what the program can
    // hold has always had; nothing of them is written, and the bug keeps the picture it had. A
    // fault found while decoding stops a Next that was waiting for the picture.
    void hostilePngRefused()
    {
        QFETCH(QByteArray, hostile);
        QFETCH(bool, atPaste);
        QFETCH(bool, nextAtOnce);
        const QImage before = picture(Qt::red);
        createAndWork(QStringLiteral("3"), [&] {
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            Form1->Panel1ImageDrop(before);
            const std::shared_ptr<kv::ImagePicture> had = Form1->pastedScreenshot();
            QApplication::clipboard()->setMimeData(new EncodedPictureData(hostile));
            Form1->stepen->setFocus();
            const QStringList boxes = m_boxes.raisedBy([&] {
                QTest::keyClick(Form1->stepen, Qt::Key_V, Qt::ControlModifier);
                if (nextAtOnce)
                    Form1->Button2->click();
                else
                    QTRY_VERIFY(!Form1->screenshotLoad()->isBusy());
            });
            QCOMPARE(boxes, QStringList{QStringLiteral("Picture too large.")});
            const bool saved = nextAtOnce && atPaste;
            QCOMPARE(Form1->bugnomer->text(), saved ? QStringLiteral("Баг № 3-2") : QStringLiteral("Баг № 3-1"));
            if (!saved) {
                QCOMPARE(Form1->pastedScreenshot(), had);
                QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            }
        });
        QCOMPARE(imageSources(), QStringList{QStringLiteral("3-1.png")});
        QVERIFY(samePixels(QImage(QStringLiteral("3-1.png"), "png"), before));
        QCOMPARE(QDir().entryList({QStringLiteral("*.png")}, QDir::Files), QStringList{QStringLiteral("3-1.png")});
    }

    // In the description the paste keys paste text as they always did; a picture is not taken
    // from there, and outside it text on the clipboard changes nothing.
    void pasteInTheDescription()
    {
        createAndWork(QStringLiteral("3"), [&] {
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            Form1->opisanie->setFocus();
            QApplication::clipboard()->setText(QStringLiteral("Вылет при загрузке"));
            QTest::keyClick(Form1->opisanie, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(Form1->opisanie->toPlainText(), QStringLiteral("Вылет при загрузке"));
            QTest::keyClick(Form1->opisanie, Qt::Key_Insert, Qt::ShiftModifier);
            QCOMPARE(Form1->opisanie->toPlainText(),
                     QStringLiteral("Вылет при загрузкеВылет при загрузке"));
            QVERIFY(!Form1->pastedScreenshot());

            QApplication::clipboard()->setImage(picture(Qt::red));
            QTest::keyClick(Form1->opisanie, Qt::Key_V, Qt::ControlModifier);
            QVERIFY(!Form1->pastedScreenshot());
            QVERIFY(shotpath.isEmpty());

            Form1->stepen->setFocus();
            QApplication::clipboard()->setText(QStringLiteral("текст"));
            QTest::keyClick(Form1->stepen, Qt::Key_V, Qt::ControlModifier);
            QVERIFY(!Form1->pastedScreenshot());
            QCOMPARE(Form1->opisanie->toPlainText(),
                     QStringLiteral("Вылет при загрузкеВылет при загрузке"));
            QCOMPARE(click(Form1->Button3).join(u'\n'), QString());
        });
        QCOMPARE(imageSources(), QStringList{QString()});
    }

    // A pick replaces a pasted picture and a paste replaces a picked one: the bug has one.
    void pickAndPasteReplaceEachOther()
    {
        QVERIFY(picture(Qt::red).save(elsewhere(QStringLiteral("picked.png"))));
        createAndWork(QStringLiteral("4"), [&] {
            Form1->Panel1ImageDrop(picture(Qt::green));
            Form1->Panel1Drop(elsewhere(QStringLiteral("picked.png")));
            QVERIFY(!Form1->pastedScreenshot());
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
            Form1->Panel1Drop(elsewhere(QStringLiteral("picked.png")));
            Form1->Panel1ImageDrop(picture(Qt::green));
            QVERIFY(shotpath.isEmpty());
            QCOMPARE(click(Form1->Button3).join(u'\n'), QString());
        });
        QCOMPARE(imageSources(), QStringList({QStringLiteral("picked.png"),
                                              QStringLiteral("4-2.png")}));
    }

    // Create shows the bug entry window modally: a capture that arrives then is the bug's
    // screenshot, not refused as if another window of the program were over the bug.
    void captureReachesTheListCreateOpened()
    {
        createAndWork(QStringLiteral("6"), [&] {
            auto *capture = Form1->findChild<kv::ScreenGrabber *>();
            QVERIFY(capture);
            Q_EMIT capture->taken(picture(Qt::blue));
            QCOMPARE(Form1->captureNotice(), QString());
            QVERIFY(Form1->pastedScreenshot());
            QCOMPARE(click(Form1->Button3).join(u'\n'), QString());
        });
        QCOMPARE(imageSources(), QStringList{QStringLiteral("6-1.png")});

        // An answer of the desktop's portal that comes after the list closed belongs to no bug.
        Q_EMIT Form1->findChild<kv::ScreenGrabber *>()->taken(picture(Qt::yellow));
        QCOMPARE(Form1->captureNotice(), QStringLiteral("Снимок экрана не сделан: баг-лист закрыт."));
    }

    // Pictures picked outside the report's folder are copied beside it when their bug is
    // saved: the same file once, a different file of the same name under a free name.
    void pickedElsewhereIsCopied()
    {
        QVERIFY(QDir(m_elsewhere).mkdir(QStringLiteral("other")));
        QVERIFY(picture(Qt::red).save(elsewhere(QStringLiteral("shot.png"))));
        QVERIFY(picture(Qt::blue).save(elsewhere(QStringLiteral("other/shot.png"))));
        QVERIFY(picture(Qt::green).save(QStringLiteral("here.png")));
        const QStringList picks{elsewhere(QStringLiteral("shot.png")),
                                elsewhere(QStringLiteral("shot.png")),
                                elsewhere(QStringLiteral("other/shot.png")),
                                QDir::current().absoluteFilePath(QStringLiteral("here.png"))};
        createAndWork(QStringLiteral("5"), [&] {
            for (qsizetype i = 0; i < picks.size(); ++i) {
                Form1->Panel1Drop(picks[i]);
                QCOMPARE(click(i + 1 < picks.size() ? Form1->Button2 : Form1->Button3),
                         QStringList());
            }
        });
        QCOMPARE(imageSources(),
                 QStringList({QStringLiteral("shot.png"), QStringLiteral("shot.png"),
                              QStringLiteral("shot (2).png"), QStringLiteral("here.png")}));
        QCOMPARE(fileBytes(QStringLiteral("shot.png")), fileBytes(picks[0]));
        QCOMPARE(fileBytes(QStringLiteral("shot (2).png")), fileBytes(picks[2]));
        QCOMPARE(QDir::current().entryList(QDir::Files, QDir::Name),
                 QStringList({QStringLiteral("here.png"), QStringLiteral("index.html"),
                              QStringLiteral("shot (2).png"), QStringLiteral("shot.png")}));
    }

    // A picture that cannot be copied: the error box names the reason, nothing is appended,
    // the bug stays on screen, and once the cause is gone the bug is saved once.
    // The picked file may have changed by the time the bug is saved: gone, a pipe that would
    // wait for a writer, a device without end, or grown past what a picture may be.
    void failedCopyKeepsTheBug_data()
    {
        QTest::addColumn<bool>("finish");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message"); // %1: the picture's path
        const struct {
            const char *change;
            const char *message;
        } changes[] = {
            {"removed", "Cannot open file \"%1\". No such file or directory."},
            {"a pipe", "Cannot open file \"%1\". Not a regular file."},
            {"a link to /dev/zero", "Cannot open file \"%1\". Not a regular file."},
            {"grown past the limit", "Picture file too large (1073741825 bytes)"},
        };
        for (const auto &c : changes) {
            QTest::addRow("Next, %s", c.change) << false << c.change << c.message;
            QTest::addRow("Finish, %s", c.change) << true << c.change << c.message;
        }
    }

    void failedCopyKeepsTheBug()
    {
        QFETCH(bool, finish);
        QFETCH(QString, change);
        QFETCH(QString, message);
        const QString shot = elsewhere(QStringLiteral("shot.png"));
        QVERIFY(picture(Qt::red).save(shot));
        createAndWork(QStringLiteral("6"), [&] {
            Form1->Panel1Drop(shot);
            Form1->opisanie->setPlainText(QStringLiteral("Текст"));
            const QByteArray before = fileBytes(QStringLiteral("index.html"));
            Form1->draftKeeper()->flush();
            const auto all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
            const QStringList entriesBefore = QDir::current().entryList(all);
            const QByteArray pictureBytes = fileBytes(shot);
            const QByteArray native = QFile::encodeName(shot);
            QVERIFY(QFile::remove(shot));
            if (change == u"a pipe")
                QCOMPARE(::mkfifo(native.constData(), 0644), 0);
            else if (change == u"a link to /dev/zero")
                QVERIFY(QFile::link(QStringLiteral("/dev/zero"), shot));
            else if (change == u"grown past the limit") {
                QVERIFY(writeBytes(shot, pictureBytes));
                QCOMPARE(::truncate(native.constData(), (off_t(1) << 30) + 1), 0);
            }

            QAbstractButton *button = finish ? Form1->Button3 : Form1->Button2;
            QCOMPARE(click(button), QStringList{message.contains(u"%1") ? message.arg(shot) : message});
            QCOMPARE(QDir::current().entryList(all), entriesBefore);
            QCOMPARE(fileBytes(QStringLiteral("index.html")), before);
            QVERIFY(Form1->isVisible());
            QCOMPARE(Form1->Tag, 1);
            QCOMPARE(Form1->opisanie->toPlainText(), QStringLiteral("Текст"));
            QCOMPARE(shotpath, shot);
            QCOMPARE(counters.bugtotal, 0);
            QVERIFY(!QFile::exists(QStringLiteral("shot.png")));
            QVERIFY(!Form2->endpanel->isVisible());

            ::unlink(native.constData());
            QVERIFY(writeBytes(shot, pictureBytes));
            QCOMPARE(click(button).join(u'\n'), QString());
            if (finish)
                QVERIFY(!Form1->isVisible());
            else
                QCOMPARE(Form1->Tag, 2);
        });
        QCOMPARE(imageSources().first(), QStringLiteral("shot.png"));
        QCOMPARE(imageSources().size(), 1);
        QCOMPARE(Form2->endpanel->isVisible(), finish);
    }

    // A picture beside the report gives the very bytes it always did.
    void pictureBesideTheReportKeepsTheBytes()
    {
        QVERIFY(picture(Qt::red).save(QStringLiteral("shot 1.png")));
        QByteArray expectedTail;
        createAndWork(QStringLiteral("7"), [&] {
            Form1->Panel1Drop(QDir::current().absoluteFilePath(QStringLiteral("shot 1.png")));
            expectedTail = kv::ReportBlocks::bug(QStringLiteral("Баг № 7-1"),
                                                 QStringLiteral("shot 1.png"), QString(),
                                                 Form1->stepen->currentText());
            QCOMPARE(click(Form1->Button2).join(u'\n'), QString());
        });
        QVERIFY(fileBytes(QStringLiteral("index.html")).endsWith(expectedTail));
        QCOMPARE(QDir::current().entryList(QDir::Files, QDir::Name),
                 QStringList({QStringLiteral("index.html"), QStringLiteral("shot 1.png")}));
    }
};

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
