#include "ui/Unit3.h"

#include <QFileDialog>

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *owner) : TForm(Frame::Sizeable, QStringLiteral("Form3"), owner)
{
    setLaidOutGeometry(QPoint(331, 304), QSize(138, 99));

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setNameFilters({QStringLiteral("Графические файлы (*.jpg *.jpeg *.bmp *.png)"),
                                 QStringLiteral("Все файлы (*)")});
}
