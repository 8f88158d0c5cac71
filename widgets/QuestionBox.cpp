/*
 * Runs a two-button message box and turns the button pressed into a bool.
 */
#include "widgets/QuestionBox.h"

#include "widgets/Application.h"
#include "widgets/BoxFrame.h"

#include <QMessageBox>
#include <QPushButton>

namespace kv {

bool askYesNo(const QString &question)
{
    QMessageBox box(QMessageBox::Question, applicationTitle, question, QMessageBox::NoButton,
                    BoxFrame::owner());
    // Otherwise Qt would guess the format and could render tags in the question as rich text.
    box.setTextFormat(Qt::PlainText);
    BoxFrame::fitTitle(box);
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton *yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // The result of exec() is opaque for custom buttons, so the button itself is compared.
    return box.clickedButton() == yes;
}

} // namespace kv
