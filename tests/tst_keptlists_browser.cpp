/*
 * Makes three one-bug lists through the real windows and keeps a copy of each page's bytes as soon
 * as its list is finished. Page 3 is looked for under its number only after a fourth list has been
 * begun and closed. The kept files are then compared with the copies, and Chromium reports the
 * picture sizes they show.
 */
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "widgets/Application.h"
#include "HeadlessChromium.h"
#include "ModalHelpers.h"
#include "ScreenshotFiles.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Three lists made one after another in one folder: each earlier page is kept byte for byte
// under its list's number and, its screenshots being still in the folder, still shows them.

namespace {

// Appended to a copy of a page: the natural size of every picture once all have loaded.
const QByteArray sizeProbe = QByteArrayLiteral(
    "<script>window.addEventListener('load', function () {"
    "  var s = [];"
    "  for (var i = 0; i < document.images.length; ++i)"
    "    s.push(document.images[i].naturalWidth + 'x' + document.images[i].naturalHeight);"
    "  var p = document.createElement('p'); p.textContent = 'KVSIZES[' + s.join(',') + ']';"
    "  document.body.appendChild(p);"
    "});</script>\r\n");

} // namespace

class TestKeptListsBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void threeListsAllKeptAndShown()
    {
        if (chromiumPath().isEmpty())
            QSKIP("chromium is not installed");
        kv::setUpApplication();
        const QString startDir = QDir::currentPath();
        QTemporaryDir dir;
        QTemporaryDir shots;
        QVERIFY(QDir::setCurrent(dir.path()));
        createWindows();
        Form2->show();

        QMap<QString, QByteArray> pages;
        for (int list = 1; list <= 3; ++list) {
            // The same source file is overwritten for each list with another size: 10x7, 20x14,
            // 30x21. If the first two pages shared a picture with the third, they would report its
            // size.
            const QString shot = shots.filePath(QStringLiteral("shot.png"));
            QImage picture(10 * list, 7 * list, QImage::Format_RGB32);
            picture.fill(QColor(60 * list, 40, 200));
            QVERIFY(picture.save(shot));
            Form2->nomer->setText(QString::number(list));
            // Set up before the click, which returns only when the entry window has closed; these
            // steps run while it is open.
            whenModal([&](QWidget *) {
                Form1->Panel1Drop(shot);
                Form1->opisanie->setPlainText(QStringLiteral("Баг списка %1").arg(list));
                Form1->Button3Click();
            });
            Form2->Button3->click();
            pages.insert(QString::number(list), fileBytes(QStringLiteral("index.html")));
            Form2->endpanel->setVisible(false);
        }
        Form2->nomer->setText(QStringLiteral("4"));
        whenModal([](QWidget *) { Form1->close(); });
        Form2->Button3->click();
        destroyWindows();

        for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
            const QString kept = QStringLiteral("index-%1.html").arg(it.key());
            QCOMPARE(fileBytes(kept), it.value());
            // The script goes into a copy in the same folder, where relative picture addresses
            // lead to the same files, and the kept page stays as it was.
            QFile probe(QStringLiteral("probe-%1.html").arg(it.key()));
            QVERIFY(probe.open(QIODevice::WriteOnly));
            probe.write(it.value() + sizeProbe);
            probe.close();
            const ChromiumRun run = dumpDom(probe.fileName(), {QStringLiteral("--virtual-time-budget=5000")});
            QVERIFY(run.finished);
            // Only digits, "x" and commas may stand between the brackets, so the script's own
            // source in the dump does not match.
            const QRegularExpressionMatch sizes = QRegularExpression(QStringLiteral("KVSIZES\\[([0-9x,]*)\\]")).match(run.dom);
            QVERIFY2(sizes.hasMatch(), qPrintable(run.errors));
            const int n = it.key().toInt();
            QCOMPARE(sizes.captured(1), QStringLiteral("%1x%2").arg(10 * n).arg(7 * n));
        }
        // Leaves the temporary folder before its destructor removes it.
        QDir::setCurrent(startDir);
    }
};

QTEST_MAIN(TestKeptListsBrowser)
#include "tst_keptlists_browser.moc"
