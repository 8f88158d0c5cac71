/*
 * Checks the accessible names of controls in the two windows, Form2 and Form1, by walking each
 * window's accessibility tree just as assistive software would. The windows are created and shown
 * once before the tests and destroyed after them, so the tests share the same live widgets and
 * must not alter them. The table of controls and expected names feeds one test, while a second
 * checks that the labels tied to the fields added no mnemonics.
 */
#include "widgets/DropPanel.h"
#include "widgets/SpeedButton.h"
#include "widgets/TImage.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

// What a screen reader hears: every field, the description, the screenshot area and the help
// buttons are named in the accessibility tree, while the windows look exactly as before.

namespace {

// Every object reachable from the window's accessible interface, with the name it reports.
QHash<QObject *, QString> accessibleNames(QWidget *window)
{
    // A breadth-first walk: nodes are taken from the front of the list and their children appended
    // at the back, until nothing is pending.
    QHash<QObject *, QString> names;
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(window)};
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeFirst();
        // A child slot may yield a null interface, and an interface may have outlived its object;
        // neither can be asked for a name or children.
        if (node == nullptr || !node->isValid())
            continue;
        // An interface need not have a QObject behind it. Such a node gets no entry in the hash,
        // but its children are still walked, so what lies beneath it is found.
        if (node->object() != nullptr)
            names.insert(node->object(), node->text(QAccessible::Name));
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
    }
    return names;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        createWindows();
        Form2->show();
        Form1->show();
    }

    void cleanupTestCase() { destroyWindows(); }

    void namesInTheTree_data()
    {
        // The column holds plain QObject pointers, and QTest insists that a row's value has
        // exactly the column's type, hence the casts in the rows. The Form pointers are valid here
        // because initTestCase runs before a test's data function.
        QTest::addColumn<QObject *>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("list number") << static_cast<QObject *>(Form2->nomer)
                                     << QStringLiteral("Баг--лист №");
        QTest::newRow("game") << static_cast<QObject *>(Form2->imya)
                              << QStringLiteral("Название игры:");
        QTest::newRow("tester") << static_cast<QObject *>(Form2->tester)
                                << QStringLiteral("Тестер:");
        QTest::newRow("date") << static_cast<QObject *>(Form2->data) << QStringLiteral("Дата:");
        QTest::newRow("start window help") << static_cast<QObject *>(Form2->SpeedButton1)
                                           << QStringLiteral("Справка");
        QTest::newRow("description") << static_cast<QObject *>(Form1->opisanie)
                                     << QStringLiteral("Описание бага");
        QTest::newRow("screenshot panel") << static_cast<QObject *>(Form1->Panel1)
                                          << QStringLiteral("Скриншот");
        QTest::newRow("screenshot picture") << static_cast<QObject *>(Form1->Image1)
                                            << QStringLiteral("Скриншот");
        QTest::newRow("bug entry help") << static_cast<QObject *>(Form1->SpeedButton1)
                                        << QStringLiteral("Справка");
    }

    void namesInTheTree()
    {
        QFETCH(QObject *, control);
        QFETCH(QString, name);
        auto *widget = qobject_cast<QWidget *>(control);
        // The walk starts at the control's top-level window, not at the control, so a control with
        // the right name that cannot be reached from its window still fails.
        const QHash<QObject *, QString> names = accessibleNames(widget->window());
        // Checked first because value() gives an empty string for a missing key, which would look
        // like a control without a name.
        QVERIFY2(names.contains(control), "not in the window's accessibility tree");
        QCOMPARE(names.value(control), name);
    }

    // The labels that name the fields gained no mnemonic: their texts and the windows'
    // shortcuts are as before.
    void nothingChangesOnScreen()
    {
        // In a label that has a buddy, an ampersand turns the next letter into a shortcut for that
        // buddy.
        for (QWidget *window : {static_cast<QWidget *>(Form2), static_cast<QWidget *>(Form1)}) {
            for (const QLabel *label : window->findChildren<QLabel *>())
                QVERIFY2(!label->text().contains(u'&'), qPrintable(label->text()));
        }
        // Qt can take a field's accessible name from the label whose buddy it is, so these links
        // tie the visible captions to the fields.
        QCOMPARE(Form2->Label4->buddy(), Form2->nomer);
        QCOMPARE(Form2->Label1->buddy(), Form2->imya);
        QCOMPARE(Form2->Label2->buddy(), Form2->tester);
        QCOMPARE(Form2->Label3->buddy(), Form2->data);
        QCOMPARE(Form1->Label4->buddy(), Form1->opisanie);
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
