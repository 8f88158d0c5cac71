#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <utility>

// Runs `action` with the window that is modal once the next nested loop turns.
inline void whenModal(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(0, qApp, [action] { action(QApplication::activeModalWidget()); });
}

// A press of the left button that goes the way a real one does, so modal blocking applies.
inline void clickThroughWindow(QWidget *widget)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
}

// As the tester does it with the mouse: the file clicked in the list, then Open. A name with a
// double quote cannot be typed into the name field, where quotes separate several names.
inline void chooseInList(QFileDialog *dialog, const QString &path)
{
    auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
    auto *files = dialog->findChild<QFileSystemModel *>();
    QVERIFY(list != nullptr && files != nullptr);
    dialog->setDirectory(QFileInfo(path).absolutePath());
    const QModelIndex item = files->index(path);
    QVERIFY(item.isValid());
    list->setCurrentIndex(item);
    static_cast<QDialog *>(dialog)->accept();
}

// Reads and answers with OK every error box that appears while it runs, so that no test can
// hang on one; the texts it answered are kept in order.
class ErrorBoxAnswerer {
public:
    void start()
    {
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            // A question (no OK button) is the test's own to answer.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->button(QMessageBox::Ok)) {
                m_texts << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_watch.start(5);
    }
    void stop() { m_watch.stop(); }

    const QStringList &texts() const { return m_texts; }
    QStringList take() { return std::exchange(m_texts, {}); }
    void restore(QStringList texts) { m_texts = std::move(texts); }

    // Clicks a button and returns the texts of the error boxes that click raised.
    QStringList raisedBy(QAbstractButton *button)
    {
        return raisedBy([button] { button->click(); });
    }

    // The texts of the error boxes that `action` raised.
    QStringList raisedBy(const std::function<void()> &action)
    {
        const QStringList outer = take();
        action();
        const QStringList raised = take();
        restore(outer);
        return raised;
    }

private:
    QTimer m_watch;
    QStringList m_texts;
};
