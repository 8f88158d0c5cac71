#include "ui/Unit1.h"

#include "base/Failure.h"
#include "picture/Picture.h"
#include "widgets/DroppedFile.h"
#include "picture/ImagePicture.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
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
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    if (kv::carriesImage(clipboard))
        takePastedScreenshot(kv::carriedImage(clipboard));
}

// Picture data that came but could not be decoded was past the allocation limit.
void TForm1::takePastedScreenshot(const QImage &image)
{
    if (image.isNull())
        throw kv::PictureError(QStringLiteral("Picture too large"));
    m_pasted = std::make_shared<kv::ImagePicture>(image);
    m_pasted->encodeInBackground();
    Image1->show();
    Image1->setPicture(m_pasted);
    shotpath.clear();
    noteDraft();
}

// The screenshot path follows only a load that went through, so a failure leaves the bug with
// whatever screenshot it had, and the picture area shows that one: nothing when the bug has
// none yet, rather than the previous bug's picture.
void TForm1::takeScreenshot(const QString &name)
{
    Image1->show();
    if (!name.isEmpty()) {
        try {
            Image1->setPicture(kv::Picture::load(name));
        } catch (...) {
            if (shotpath.isEmpty() && !m_pasted)
                Image1->setPicture(nullptr);
            throw;
        }
        m_pasted.reset();
    }
    shotpath = name;
    noteDraft();
}
