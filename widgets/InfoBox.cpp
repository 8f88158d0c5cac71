#include "widgets/InfoBox.h"

#include "widgets/Application.h"
#include "widgets/BoxFrame.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace kv {

namespace {

// The message box picks its final size only while it is being shown, so the centring has to
// follow that.
class InfoBox : public QMessageBox {
public:
    InfoBox(const QString &text, QWidget *owner)
        : QMessageBox(QMessageBox::NoIcon, applicationTitle, text,
                      QMessageBox::NoButton, owner)
    {
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::ApplicationModal);
        QPushButton *ok = addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        setDefaultButton(ok);
        setEscapeButton(ok);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // The style decides where the buttons go and may say so again on any style change;
        // this box always has its one button centred below the text.
        if (auto *buttons = findChild<QDialogButtonBox *>())
            buttons->setCenterButtons(true);
        QMessageBox::showEvent(event);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QSize outer = frameGeometry().size();
        move(screen.x() + std::max(0, (screen.width() - outer.width()) / 2),
             screen.y() + std::max(0, (screen.height() - outer.height()) / 2));
    }
};

} // namespace

void showInfoBox(const QString &text)
{
    // Owned by the window it opens over, so it stays on top of it and needs no taskbar button.
    InfoBox box(text, BoxFrame::owner());
    box.exec();
}

} // namespace kv
