#include "ui/Unit1.h"

#include "picture/Picture.h"
#include "widgets/DroppedFile.h"
#include "picture/ImagePicture.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

// A cancelled dialog still hands back the file last confirmed in it, which is taken again.
void TForm1::Button1Click()
{
    OpenPictureDialog1->Execute();
    takeScreenshot(OpenPictureDialog1->FileName());
}

void TForm1::Panel1Drop(const QString &path)
{
    OpenPictureDialog1->confirm(path);
    takeScreenshot(path);
}

void TForm1::Panel1ImageDrop(const QImage &image)
{
    takePastedScreenshot(image);
}

// Text editors claim Ctrl+V before the window sees it, but not Shift+Insert: in the
// description both paste its text, as they always did.
void TForm1::PasteScreenshot()
{
    if (opisanie->hasFocus()) {
        opisanie->paste();
        return;
    }
    const QImage image = kv::carriedImage(QGuiApplication::clipboard()->mimeData());
    if (!image.isNull())
        takePastedScreenshot(image);
}

void TForm1::takePastedScreenshot(const QImage &image)
{
    m_pasted = std::make_shared<kv::ImagePicture>(image);
    m_pasted->encodeInBackground();
    Image1->show();
    Image1->setPicture(m_pasted);
    shotpath.clear();
}

// The screenshot path follows only a load that went through, so a failure leaves the bug with
// whatever screenshot it had.
void TForm1::takeScreenshot(const QString &name)
{
    Image1->show();
    if (!name.isEmpty()) {
        Image1->setPicture(kv::Picture::load(name));
        m_pasted.reset();
    }
    shotpath = name;
}
