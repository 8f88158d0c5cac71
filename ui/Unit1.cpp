/*
 * Builds the main bug form and ties its controls to their handlers. createControls() lays
 * everything out at fixed pixel positions, and the connect steps then route clicks, drops and the
 * paste keys through kv::guarded to member functions. The chosen severity is kept nowhere but in
 * the combo box, where severity() and setSeverity() read and set it through the item data.
 */
#include "ui/Unit1.h"

#include "picture/BackgroundPictureLoad.h"
#include "widgets/Controls.h"
#include "widgets/DropPanel.h"
#include "widgets/Fonts.h"
#include "widgets/Guard.h"
#include "widgets/SpeedButton.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"
#include "ui/Unit4.h"

#include <QComboBox>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>

// Starts null, and the constructor does not assign it.
TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *owner) : TForm(Frame::Single, QStringLiteral("Kvetchpad v1.0"), owner)
{
    setClientSize(577, 416);
    // Has to come before the connect steps: connectHandlers() uses the control pointers that are
    // filled here.
    createControls();
    connectHandlers();
    connectPicker();
    connectDraft();
    connectCapture();
    connectReplay();
    connectMarking();
    connectTracker();
}

void TForm1::createControls()
{
    Label2 = kv::makeLabel(this, QStringLiteral("Степень бага:"), kv::uiFont(13),
                           {312, 336, 91, 16});

    bugnomer = new QLabel(this);
    bugnomer->setFont(kv::uiFont(16, true));
    bugnomer->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // At least 25 pixels high, more when the font needs it: a line height of 29 gives 29, so the
    // text is not cut off.
    bugnomer->setGeometry(0, 8, 577, std::max(25, QFontMetrics(bugnomer->font()).height()));

    SpeedButton1 = new kv::SpeedButton(this);
    SpeedButton1->setGeometry(8, 376, 33, 33);
    SpeedButton1->setAccessibleName(QStringLiteral("Справка"));

    Label3 = kv::makeLabel(this, QStringLiteral("Скриншоты должны находиться в одной папке"),
                           kv::uiFont(12), {56, 376, 237, 13});
    Label5 = kv::makeLabel(this, QStringLiteral("с программой!"), kv::uiFont(12),
                           {136, 392, 75, 13});

    stepen = new QComboBox(this);
    stepen->setEditable(false);
    for (const kv::SeverityInfo &row : kv::severityTable)
        stepen->addItem(QString::fromUtf16(row.text), int(row.severity));
    // Works only once the rows are in, because setSeverity() looks the row up by its data.
    setSeverity(kv::defaultSeverity);
    stepen->setGeometry(416, 336, 153, 21);

    Button1 = kv::makeButton(this, QStringLiteral("Выбрать скриншот"), {8, 336, 113, 25});

    Panel1 = new kv::DropPanel(this);
    Panel1->setGeometry(8, 40, 273, 281);
    Panel1->setAccessibleName(QStringLiteral("Скриншот"));
    // Positions inside a panel count from the panel's corner: 8, 8 here is 16, 48 on the form, as
    // Panel1 sits at 8, 40.
    Label1 = kv::makeCentredLabel(Panel1, QStringLiteral("Скриншот"), font(), {8, 8, 257, 17});
    Image1 = new kv::TImage(Panel1);
    Image1->setGeometry(8, 32, 256, 240);
    Image1->setAccessibleName(QStringLiteral("Скриншот"));

    Panel2 = kv::makePanel(this, {296, 40, 273, 281});
    Label4 = kv::makeCentredLabel(Panel2, QStringLiteral("Описание бага"), kv::uiFont(13),
                                  {8, 8, 257, 13});
    opisanie = new QPlainTextEdit(Panel2);
    opisanie->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    opisanie->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    opisanie->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the field instead of typing a tab character, so the tab order set below also
    // works from the description.
    opisanie->setTabChangesFocus(true);
    opisanie->setGeometry(8, 32, 257, 241);
    Label4->setBuddy(opisanie);

    Button2 = kv::makeButton(this, QStringLiteral("Следующий баг"), {368, 376, 89, 25});
    Button3 = kv::makeButton(this, QStringLiteral("Закончить"), {480, 376, 89, 25});

    OpenPictureDialog1 = new kv::TOpenPictureDialog(this);

    // Each call links one pair, so the calls must run in chain order: severity, screenshot button,
    // description, next bug, finish.
    setTabOrder(stepen, Button1);
    setTabOrder(Button1, opisanie);
    setTabOrder(opisanie, Button2);
    setTabOrder(Button2, Button3);
    stepen->setFocus();
}

kv::Severity TForm1::severity() const
{
    // With no row selected the data is invalid and toInt() gives 0, so the result is the severity
    // whose value is 0.
    return kv::Severity(stepen->currentData().toInt());
}

void TForm1::setSeverity(kv::Severity severity)
{
    // A severity that has no row makes findData() return -1, which clears the selection.
    stepen->setCurrentIndex(stepen->findData(int(severity)));
}

void TForm1::connectHandlers()
{
    connect(Button1, &QPushButton::clicked, this, kv::guarded([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, kv::guarded([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, kv::guarded([this] { Button3Click(); }));
    connect(SpeedButton1, &QAbstractButton::clicked, this,
            kv::guarded([this] { SpeedButton1Click(); }));
    // Dropped content arrives in one of three forms, a file path, a decoded image or PNG bytes,
    // and each form has its own signal and handler.
    connect(Panel1, &kv::DropPanel::fileDropped, this,
            kv::guarded([this](const QString &path) { Panel1Drop(path); }));
    connect(Panel1, &kv::DropPanel::imageDropped, this,
            kv::guarded([this](const QImage &image) { Panel1ImageDrop(image); }));
    connect(Panel1, &kv::DropPanel::pngDropped, this,
            kv::guarded([this](const QByteArray &png) { Panel1PngDrop(png); }));
    // A platform may bind several key combinations to Paste, so a shortcut is made for each one.
    // They belong to the form, which deletes them with itself.
    for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::Paste)) {
        auto *paste = new QShortcut(keys, this);
        connect(paste, &QShortcut::activated, this, kv::guarded([this] { PasteScreenshot(); }));
    }
}

void TForm1::SpeedButton1Click()
{
    // Form4 has to exist before this button can be pressed.
    Form4->ShowModal();
}
