#pragma once

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <functional>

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
