#include "ui/Unit1.h"

#include "base/Failure.h"
#include "picture/BackgroundPictureLoad.h"
#include "picture/Picture.h"
#include "widgets/DroppedFile.h"
#include "picture/ImagePicture.h"
#include "picture/PastedPng.h"
#include "report/StagedBytes.h"
#include "widgets/Guard.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>

TForm1::~TForm1() = default;
TForm1::ArrivingPng::~ArrivingPng() = default;

void TForm1::connectPicker()
{
    m_picking = std::make_unique<kv::BackgroundPictureLoad>(this, kv::guarded([this] { awaitScreenshot(); }));
}

// A cancelled dialog still hands back the file last confirmed in it, which is taken again. The
// window answers while the file loads: a 3840 x 2160 PNG takes the better part of a second.
void TForm1::Button1Click()
{
    OpenPictureDialog1->Execute();
    pickScreenshot(OpenPictureDialog1->FileName());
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
    if (kv::carriesPng(clipboard))
        takePastedPng(kv::carriedPng(clipboard));
    else if (kv::carriesImage(clipboard))
        takePastedScreenshot(kv::carriedImage(clipboard));
}

void TForm1::Panel1PngDrop(const QByteArray &png)
{
    takePastedPng(png);
}

// Three things start at once: the reading through that decides whether the bytes may be kept,
// their write beside the report, and the decoding for the screen. The picture on screen fails
// as the bytes do, so the two never disagree.
void TForm1::takePastedPng(const QByteArray &png)
{
    kv::PastedPng::checkHeader(png);
    dropArrivingPng();
    auto arriving = std::make_shared<ArrivingPng>();
    arriving->verdict = kv::PastedPng::checkInBackground(png);
    if (m_report.folder())
        arriving->staged = std::make_unique<kv::StagedBytes>(m_report.folder(), [png] { return png; });
    Image1->show();
    if (shotpath.isEmpty() && !m_pasted)
        Image1->setPicture(nullptr);
    m_picking->startMaking([png, verdict = arriving->verdict](std::shared_ptr<const std::atomic<bool>> stop) {
        std::shared_ptr<kv::ImagePicture> picture = kv::PastedPng::decode(png, std::move(stop));
        verdict.get();
        return picture;
    });
    m_arriving = std::move(arriving);
}

// The bug's picture is no longer the pasted PNG's, or never will be.
void TForm1::dropArrivingPng()
{
    m_arriving.reset();
}

// Picture data that came but could not be decoded was past the allocation limit.
void TForm1::takePastedScreenshot(const QImage &image)
{
    if (image.isNull())
        throw kv::PictureError(QStringLiteral("Picture too large"));
    m_picking->cancel();
    dropArrivingPng();
    m_pasted = std::make_shared<kv::ImagePicture>(image);
    m_pasted->encodeInBackground();
    Image1->show();
    Image1->setPicture(m_pasted);
    shotpath.clear();
    noteDraft();
}

// The screenshot path follows only a load that went through, so a failure leaves the bug with
// whatever screenshot it had, and the picture area shows that one while the file loads and after
// a failure: nothing when the bug has none yet, rather than the previous bug's picture.
void TForm1::pickScreenshot(const QString &name)
{
    dropArrivingPng();
    Image1->show();
    if (shotpath.isEmpty() && !m_pasted)
        Image1->setPicture(nullptr);
    if (name.isEmpty()) {
        m_picking->cancel();
        shotpath.clear();
        noteDraft();
        return;
    }
    m_picking->start(name);
}

// A file taken at once: dropped onto the panel, or put back from the draft.
void TForm1::takeScreenshot(const QString &name)
{
    pickScreenshot(name);
    awaitScreenshot();
}

// Pasted PNG bytes still decoding for the screen are saved as they came once their reading
// through has passed (placeScreenshot()): the decoding is not waited for.
void TForm1::awaitScreenshotToSave()
{
    if (!m_arriving || m_arriving->decoded)
        awaitScreenshot();
}

void TForm1::awaitScreenshot()
{
    if (!m_picking->isBusy())
        return;
    const QString name = m_picking->path();
    std::shared_ptr<kv::Picture> picture;
    try {
        picture = m_picking->take();
    } catch (...) {
        dropArrivingPng();
        throw;
    }
    if (m_arriving)
        m_arriving->decoded = true;
    Image1->setPicture(picture);
    m_pasted = name.isEmpty() ? std::dynamic_pointer_cast<kv::ImagePicture>(picture) : nullptr;
    shotpath = name;
    noteDraft();
}

// The list lets go of its folder once the window is hidden, so a picture still loading joins
// the bug now, while the bug's draft may still be written. No box may open while the window
// hides; a failure's box follows.
void TForm1::hideEvent(QHideEvent *event)
{
    TForm::hideEvent(event);
    if (isVisible() || !m_picking->isBusy())
        return;
    try {
        awaitScreenshot();
    } catch (...) {
        QTimer::singleShot(0, this, [fault = kv::currentFailureMessage()] { kv::showErrorBox(fault); });
    }
}
