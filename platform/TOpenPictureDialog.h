#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace kv {

// The picture open dialog of the bug entry window: a file dialog with the picture types and a
// preview pane. It keeps the last confirmed file name and type entry for the whole run; a
// cancelled run leaves both as they were.
class TOpenPictureDialog : public QObject {
    Q_OBJECT
public:
    explicit TOpenPictureDialog(QWidget *owner);

    // Runs the dialog modally; true when a file was confirmed.
    bool Execute();
    QString FileName() const { return m_fileName; }
    // What confirming the file does to the dialog's state; a dropped file goes through here.
    void confirm(const QString &path);

    // The type list as the file dialog shows it, "All (...)" first.
    const QStringList &nameFilters() const { return m_nameFilters; }
    QString selectedNameFilter() const { return m_selectedNameFilter; }

private:
    void addPreviewPane(QFileDialog &dialog);
    void preselect(QFileDialog &dialog) const;

    QWidget *m_owner;
    QStringList m_nameFilters;
    QString m_selectedNameFilter;
    QString m_fileName;
    QSize m_dialogSize;
};

} // namespace kv
