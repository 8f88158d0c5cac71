/*
 * Lays out three buttons in one row of a dialog and routes each click through kv::guarded to its
 * own handler. Two handlers show a fixed text in an info box, the third closes the window.
 */
#include "ui/Unit4.h"

#include "widgets/Controls.h"
#include "widgets/Guard.h"
#include "widgets/InfoBox.h"

#include <QPushButton>

TForm4 *Form4 = nullptr;

namespace {

const QString helpText = QStringLiteral(
    "Программа Kvetchpad очень простая и имеет интуитивно-понятный интерфейс, поэтому справка "
    "к ней не нужна.");
const QString aboutText;

// The kv:: in the call below is needed: unqualified, the name would find this function itself,
// which takes other parameters.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, int left,
                        int width)
{
    // There is no default button to take Enter instead of the focused one, and Esc has nothing
    // to press, so it leaves the window open.
    QPushButton *button = kv::makeButton(parent, text, {left, 16, width, 25});
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

TForm4::TForm4(QWidget *owner) : TForm(Frame::Dialog, QStringLiteral("Kvetchpad v1.0"), owner)
{
    // The last button ends at 200 + 75 = 275, so a width of 283 leaves 8 pixels on the right, as
    // before the first button.
    setClientSize(283, 54);
    Button1 = makeButton(this, "Button1", QStringLiteral("Спрака"), 8, 81);
    Button2 = makeButton(this, "Button2", QStringLiteral("О программе"), 104, 81);
    Button3 = makeButton(this, "Button3", QStringLiteral("Отмена"), 200, 75);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);

    connect(Button1, &QPushButton::clicked, this, kv::guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, kv::guarded([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, kv::guarded([this] { Button3Click(); }));
}

void TForm4::Button1Click()
{
    kv::showInfoBox(helpText);
}

void TForm4::Button2Click()
{
    kv::showInfoBox(aboutText);
}

void TForm4::Button3Click()
{
    Close();
}
