#include "widgets/TOpenPictureDialog.h"

#include "picture/PictureFormats.h"
#include "widgets/PicturePreviewPane.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QStyle>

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
    // Room for the whole type text beside the pane where the screen has it; a size the tester
    // chose is kept for the run.
    fitToScreen(dialog, m_dialogSize.isValid() ? m_dialogSize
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

// Sizes are in device-independent pixels, so the same rule holds at any scale: the dialog,
// its frame included, stays within the screen's available area. Where the screen is too small
// for it (a large scale leaves few device-independent pixels), it shrinks below its natural
// size: the name lists give up their width first, their texts staying whole in the drop-down
// lists, and the dialog is placed inside the screen itself.
void TOpenPictureDialog::fitToScreen(QFileDialog &dialog, const QSize &wanted) const
{
    QScreen *screen = m_owner != nullptr ? m_owner->screen() : QGuiApplication::primaryScreen();
    // The window manager's frame is not known before the dialog is up: room for a title bar and
    // borders.
    const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    const QSize frame(16, titleBar + 16);
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
    if (screen == nullptr || (wanted.width() <= room.width() && wanted.height() <= room.height()
                              && dialog.minimumSizeHint().width() <= room.width()
                              && dialog.minimumSizeHint().height() <= room.height())) {
        dialog.resize(wanted);
        return;
    }
    for (auto *list : dialog.findChildren<QComboBox *>()) {
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list->setMinimumContentsLength(8);
    }
    dialog.setMinimumSize(dialog.minimumSizeHint().boundedTo(room));
    const QSize size = wanted.boundedTo(room);
    dialog.resize(size);
    // Centred over the owner as the dialog would place itself, then pushed inside the screen.
    const QRect over = m_owner != nullptr && m_owner->isVisible() ? m_owner->window()->frameGeometry() : available;
    const QSize outer = size + frame;
    const int x = qBound(available.left(), over.center().x() - outer.width() / 2,
                         qMax(available.left(), available.right() + 1 - outer.width()));
    const int y = qBound(available.top(), over.center().y() - outer.height() / 2,
                         qMax(available.top(), available.bottom() + 1 - outer.height()));
    dialog.move(x, y);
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
