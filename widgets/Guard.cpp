#include "widgets/Guard.h"

#include "widgets/Application.h"
#include "widgets/BoxFrame.h"
#include "widgets/ErrorBoxText.h"

#include <QMessageBox>

namespace kv {

void showErrorBox(const QString &message)
{
    // Owned by the window whose handler failed so that it stays above it and shares its
    // taskbar button.
    QMessageBox box(QMessageBox::Critical, kv::applicationTitle, errorBoxText(message),
                    QMessageBox::Ok, BoxFrame::owner());
    box.setTextFormat(Qt::PlainText);
    BoxFrame::fitTitle(box);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace kv
