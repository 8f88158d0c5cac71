#include "ui/Unit1.h"

#include "picture/Picture.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"

// A cancelled dialog still hands back the file last confirmed in it, which is taken again.
void TForm1::Button1Click()
{
    OpenPictureDialog1->Execute();
    takeScreenshot(OpenPictureDialog1->FileName());
}

void TForm1::Image1Drop(const QString &path)
{
    OpenPictureDialog1->confirm(path);
    takeScreenshot(path);
}

// The screenshot path follows only a load that went through, so a failure leaves the bug with
// whatever screenshot it had.
void TForm1::takeScreenshot(const QString &name)
{
    Image1->show();
    if (!name.isEmpty())
        Image1->setPicture(kv::Picture::load(name));
    shotpath = name;
}
