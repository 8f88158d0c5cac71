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

    // The type entries as the tester sees them, "All (...)" first.
    const QStringList &typeTexts() const { return m_typeTexts; }
    int selectedType() const { return m_selectedType; }

private:
    void addPreviewPane(QFileDialog &dialog);
    void preselect(QFileDialog &dialog) const;
    void showTypeTexts(QFileDialog &dialog) const;
    void fitToScreen(QFileDialog &dialog, const QSize &wanted) const;

    QWidget *m_owner;
    QStringList m_typeTexts;
    QStringList m_nameFilters;
    int m_selectedType = 0;
    QString m_fileName;
    QSize m_dialogSize;
};

} // namespace kv
