/*
 * Types a three-bug list into the program's own windows, lets the program write index.html in a
 * temporary folder, and checks the DOM a real Chromium builds from that page. The process works
 * inside that folder from initTestCase to cleanupTestCase, so the relative names index.html and
 * "shot 1.png" resolve there. Form1 and Form2 are globals that createWindows must set up before
 * anything touches them. The typing is queued on a timer and runs while the click that opens the
 * list is still being handled.
 */
#include "widgets/TImage.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "HeadlessChromium.h"
#include "ModalHelpers.h"
#include "PageStatistics.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// A whole bug list made through the windows and read back by a real browser: the page must
// render with the texts as typed, so the character set declaration, the table and the
// statistics are checked where they matter.
class BugEntryInBrowserTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_startDir;
    ErrorBoxAnswerer m_boxes;

    // Static, so the capture-free lambda in the test can call it; severity is the zero-based combo
    // box index.
    static void describe(int severity, const QString &text)
    {
        Form1->stepen->setCurrentIndex(severity);
        Form1->opisanie->setPlainText(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        createWindows();
        Form2->show();
        m_boxes.start();
    }

    void cleanupTestCase()
    {
        m_boxes.stop();
        destroyWindows();
        // m_dir deletes its folder when the test object is destroyed, so the process steps out of
        // it first.
        QDir::setCurrent(m_startDir);
    }

    void finishedListRendersAsTyped()
    {
        if (chromiumPath().isEmpty())
            QSKIP("chromium is not installed (scripts/install-deps installs it); the report was "
                  "not checked in a browser");

        QImage shot(320, 240, QImage::Format_RGB32);
        shot.fill(QColor(40, 90, 160));
        {
            QPainter painter(&shot);
            painter.fillRect(100, 80, 120, 80, QColor(230, 200, 40));
        }
        // The space in the name is deliberate: the page is later expected to carry it unescaped in
        // the img tag.
        QVERIFY(shot.save(QStringLiteral("shot 1.png")));

        Form2->nomer->setText(QStringLiteral("9"));
        Form2->imya->setText(QStringLiteral("Жуки в лесу"));
        Form2->tester->setText(QStringLiteral("Иван Петров"));
        Form2->data->setText(QStringLiteral("15 декабря 2026"));
        // Must be queued before Button3 is clicked below. The checks after that click expect a
        // finished list without waiting, so the zero timer has to fire in an event loop that runs
        // inside the click.
        QTimer::singleShot(0, Form1, [] {
            describe(4, QStringLiteral("Игра вылетает при входе во второй уровень."));
            shotpath = QDir::current().absoluteFilePath(QStringLiteral("shot 1.png"));
            Form1->Image1->show();
            Form1->Button2->click();
            describe(4, QStringLiteral("Зависание после сохранения."));
            Form1->Button2->click();
            describe(0, QStringLiteral("Опечатка в меню:\n«Настроки» вместо «Настройки»."));
            Form1->Button3->click();
            // Closes a list window that is still open after Button3, so that the outer click can
            // return.
            if (Form1->isVisible())
                Form1->close();
        });
        Form2->Button3->click();
        // An empty list means no message box had to be answered on the way.
        QCOMPARE(m_boxes.texts(), QStringList());
        QVERIFY(Form2->endpanel->isVisible());

        const QString page = dumpDom(QStringLiteral("index.html")).dom;
        QVERIFY2(!page.isEmpty(), "the browser gave no page");

        QVERIFY(page.contains(QStringLiteral("<title>Тестирование игры Жуки в лесу</title>")));
        QVERIFY(page.contains(QStringLiteral("<h2>Тестирование игры Жуки в лесу</h2>")));
        QVERIFY(page.contains(QStringLiteral("<h3>Отчет об ошибках № 9</h3>")));

        // Matches only cells holding plain text, since markup inside the cell would break the
        // [^<]* capture.
        const QRegularExpression headingCell(QStringLiteral("<th[^>]*>([^<]*)</th>"));
        QStringList headings;
        for (const QRegularExpressionMatch &m : headingCell.globalMatch(page))
            headings << m.captured(1);
        QCOMPARE(headings, QStringList({QStringLiteral("Баг № 9-1"), QStringLiteral("Баг № 9-2"),
                                        QStringLiteral("Баг № 9-3")}));
        QCOMPARE(page.count(QStringLiteral("<tr>")), 6);
        QCOMPARE(page.count(QStringLiteral("<img ")), 3);
        QVERIFY(page.contains(QStringLiteral("<img src=\"shot 1.png\">")));
        // Starts at the second typed line, so the way the newline itself is written is not pinned
        // here. Combo index 0 has to come out as «Я придираюсь».
        QVERIFY(page.contains(QStringLiteral("«Настроки» вместо «Настройки».<br><br><b>Степень бага:</b> Я придираюсь")));

        const QStringList statistics = statisticsLines({3, 0, 2, 0, 0, 1});
        qsizetype from = page.indexOf(QStringLiteral("<b>Статистика:</b>"));
        // Checked before the loop because indexOf treats a negative start as counting from the end
        // of the string.
        QVERIFY(from >= 0);
        for (const QString &line : statistics) {
            const qsizetype at = page.indexOf(line, from);
            // Demanding a position beyond the previous one checks the order of the lines and also
            // rejects the -1 of a missing line. Two identical neighbouring lines would fail, as
            // the search begins where the last match starts.
            QVERIFY2(at > from, qPrintable(line));
            from = at;
        }
        QVERIFY(page.contains(QStringLiteral("Kvetchpad v1.0</a>")));

        // The finished folder, for a look at the page by hand.
        const QString keep = qEnvironmentVariable("KV_BUILD_DIR");
        if (!keep.isEmpty()) {
            const QDir out(keep + QStringLiteral("/e2e-report"));
            out.mkpath(QStringLiteral("."));
            for (const QString &name : {QStringLiteral("index.html"), QStringLiteral("shot 1.png")}) {
                // QFile::copy does not overwrite, so the result of an earlier run has to go first.
                QFile::remove(out.filePath(name));
                QFile::copy(name, out.filePath(name));
            }
        }
    }
};

QTEST_MAIN(BugEntryInBrowserTest)
#include "tst_bugentry_e2e.moc"
