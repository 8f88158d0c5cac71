#include "widgets/TOpenPictureDialog.h"

#include "picture/PictureFormats.h"
#include "widgets/PicturePreviewPane.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>

namespace kv {

namespace {

// The file dialog separates patterns by blanks; the type table joins them with ";".
QString nameFilterFor(const FileType &type)
{
    QString patterns = type.pattern;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    return type.text.left(type.text.lastIndexOf(QLatin1String(" ("))) + QLatin1String(" (")
        + patterns + QLatin1Char(')');
}

} // namespace

TOpenPictureDialog::TOpenPictureDialog(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
{
    for (const FileType &type : pictureFileTypes()) {
        m_typeTexts << type.text;
        m_nameFilters << nameFilterFor(type);
    }
}

bool TOpenPictureDialog::Execute()
{
    QFileDialog dialog(m_owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name is taken whatever its extension and whether or not it or its folder exists.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(m_nameFilters);
    // Selected while the entries still carry the dialog's own texts: it finds them by text.
    if (m_selectedType < m_nameFilters.size())
        dialog.selectNameFilter(m_nameFilters.at(m_selectedType));
    showTypeTexts(dialog);
    dialog.setSizeGripEnabled(true);
    addPreviewPane(dialog);
    preselect(dialog);
    // Room for the whole type text beside the pane; a size the tester chose is kept for the run.
    dialog.resize(m_dialogSize.isValid() ? m_dialogSize
                                         : dialog.sizeHint().expandedTo(QSize(780, 440)));

    const int result = dialog.exec();
    m_dialogSize = dialog.size();
    if (result != QDialog::Accepted)
        return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return false;
    // The shown texts differ from the filters the dialog holds, so the entry is kept by position.
    if (auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        types != nullptr && types->currentIndex() >= 0)
        m_selectedType = types->currentIndex();
    confirm(files.front());
    return true;
}

// The dialog opens on the name last confirmed. A name whose folder is gone cannot be selected
// in the file list, so it goes into the name field as it is. An existing file is also selected
// in the list, as a click would do: the name field takes double quotes as separators between
// several names, so a name holding one would not come back from there.
void TOpenPictureDialog::preselect(QFileDialog &dialog) const
{
    if (m_fileName.isEmpty())
        return;
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!QFileInfo(m_fileName).absoluteDir().exists() && field != nullptr) {
        field->setText(m_fileName);
        return;
    }
    dialog.selectFile(m_fileName);
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    auto *files = dialog.findChild<QFileSystemModel *>();
    if (list == nullptr || files == nullptr || list->model() != files
        || !QFileInfo::exists(m_fileName))
        return;
    const QModelIndex item = files->index(m_fileName);
    if (item.isValid())
        list->selectionModel()->select(
            item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The dialog matches files against the filters it was given, which must separate patterns by
// blanks; the tester sees the entries as the type table writes them. The dialog picks its filter
// by the entry's position, not its text, so renaming the shown entries keeps matching intact.
void TOpenPictureDialog::showTypeTexts(QFileDialog &dialog) const
{
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    if (types == nullptr)
        return;
    for (int i = 0; i < types->count() && i < m_typeTexts.size(); ++i)
        types->setItemText(i, m_typeTexts.at(i));
}

void TOpenPictureDialog::confirm(const QString &path)
{
    m_fileName = path;
}

void TOpenPictureDialog::addPreviewPane(QFileDialog &dialog)
{
    auto *pane = new PicturePreviewPane;
    pane->setObjectName(QStringLiteral("picturePreviewPane"));
    // The widget dialog lays out its look-in row, the file list and the name rows in a grid;
    // the pane takes a column of its own beside the file list.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(pane, 1, grid->columnCount(), 1, 1);
    else
        dialog.layout()->addWidget(pane);
    connect(&dialog, &QFileDialog::currentChanged, pane, &PicturePreviewPane::showFile);
}

} // namespace kv
