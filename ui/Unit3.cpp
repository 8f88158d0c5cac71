/*
 * Sets up a sizeable form with its laid-out place and size, and fills in its open dialog's picture
 * filter.
 */
#include "ui/Unit3.h"

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *owner) : TForm(Frame::Sizeable, QStringLiteral("Form3"), owner)
{
    setLaidOutGeometry(QPoint(331, 304), QSize(138, 99));

    OpenDialog1.Filter = QStringLiteral("Графические файлы (*.jpg;*.jpeg;*.bmp;*.png)|"
                                        "*.jpg;*.jpeg;*.bmp;*.png|Все файлы|*.*");
    OpenDialog1.FilterIndex = 0;
}
