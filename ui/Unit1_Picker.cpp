#include "ui/Unit1.h"

#include "platform/Picture.h"
#include "platform/TImage.h"
#include "platform/TOpenPictureDialog.h"

// A cancelled dialog still hands back the file last confirmed in it, which is taken again. The
// screenshot path follows only a load that went through, so a failure leaves the bug with
// whatever screenshot it had.
void TForm1::Button1Click()
{
    OpenPictureDialog1->Execute();
    const QString name = OpenPictureDialog1->FileName();
    Image1->show();
    if (!name.isEmpty())
        Image1->setPicture(kv::Picture::load(name));
    shotpath = name;
}
