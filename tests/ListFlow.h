#pragma once

// A list as the window tests reach it: opened in the bug entry window, created through the
// start window with the work done while the bug entry window is up, and text typed into it.

#include "report/ReportBlocks.h"
#include "report/ReportFile.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "ModalHelpers.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// The list `number` opened as Create opens it, without the start window: its page begun in
// `folder` and the bug entry window shown at its first bug.
inline void openList(const QString &folder, const QString &number)
{
    const kv::ReportFile report(QDir(folder).absoluteFilePath(QStringLiteral("index.html")));
    report.writeHeader(kv::ReportBlocks::header({number, QStringLiteral("Игра"), QStringLiteral("Тестер"),
                                                  QStringLiteral("сегодня")}));
    Form1->startList(report, number);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

// Presses Create in the start window for list `number` and runs `work` in the bug entry window
// while that is shown modally; whatever the work leaves open is closed with the close box. No
// error box may come up on the way; `boxes` answers any that does.
inline void createAndWork(ErrorBoxAnswerer &boxes, const QString &number, const std::function<void()> &work)
{
    Form2->nomer->setText(number);
    bool ran = false;
    QTimer::singleShot(0, Form1, [&] {
        ran = true;
        QVERIFY(Form1->isVisible());
        work();
        if (Form1->isVisible())
            Form1->close();
    });
    QCOMPARE(boxes.raisedBy(Form2->Button3), QStringList());
    QVERIFY(ran);
    QVERIFY(!Form1->isVisible());
}

// One key press per character, as the tester types; Return for a line break.
inline void typeText(QWidget *widget, const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        if (c == '\n') {
            QTest::keyClick(widget, Qt::Key_Return);
            continue;
        }
        const char32_t one = char32_t(c);
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString::fromUcs4(&one, 1),
                            Qt::NoModifier);
    }
}
