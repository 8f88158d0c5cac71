#include "widgets/BoxFrame.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

namespace kv::BoxFrame {

QWidget *owner()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// Title fonts differ between window managers and themes; the larger of the system's title font
// and the program's own, in bold, is the safe guess.
int widthForTitle(const QMessageBox &box)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    if (QFontInfo(font).pixelSize() < QFontInfo(box.font()).pixelSize())
        font = box.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int button = std::max(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box),
                                metrics.height() + 8);
    const int text = metrics.horizontalAdvance(box.windowTitle());
    return text + 4 * button + 2 * metrics.averageCharWidth();
}

// The box sets its own fixed size from its layout whenever it is shown, so the width goes
// into the layout as a spacer across all its columns.
void fitTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const QMargins margins = grid->contentsMargins();
    const int width = widthForTitle(box) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace kv::BoxFrame
