#include "widgets/Guard.h"

#include "widgets/Application.h"
#include "widgets/ErrorBoxText.h"

#include <QApplication>
#include <QMessageBox>

namespace kv {

void showErrorBox(const QString &message)
{
    // Owned by the active window so that it stays above it and shares its taskbar button.
    QMessageBox box(QMessageBox::Critical, kv::applicationTitle, errorBoxText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace kv
