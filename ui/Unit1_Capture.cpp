#include "ui/Unit1.h"

#include "capture/CaptureKey.h"
#include "capture/CaptureService.h"
#include "capture/KeyGrab.h"
#include "capture/ScreenCapture.h"
#include "widgets/DropPanel.h"
#include "widgets/Guard.h"

#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QToolTip>

#include <cstdio>

namespace {

// The capture belongs to the open list: from the window's showing to its hiding. Minimising and
// restoring, which the capture itself does for a moment, leave the window visible to Qt and
// change nothing; nor does the hiding that QWidget's destructor does once TForm1 is gone (its
// children, the grab and the bus name, end with it).
class ListShowing : public QObject {
public:
    ListShowing(QObject *parent, std::function<void()> shown, std::function<void()> hidden)
        : QObject(parent), m_shown(std::move(shown)), m_hidden(std::move(hidden))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<TForm1 *>(watched);
        if (window && window == parent() && !event->spontaneous()) {
            if (event->type() == QEvent::Show)
                m_shown();
            else if (event->type() == QEvent::Hide && !window->isVisible())
                m_hidden();
        }
        return false;
    }

private:
    std::function<void()> m_shown;
    std::function<void()> m_hidden;
};

void printLine(const QString &text)
{
    std::fprintf(stderr, "kvetchpad: %s\n", text.toLocal8Bit().constData());
}

// What the screenshot panel can do, for a tester who rests the pointer on it. The key is named
// as --capture-key takes it, so that the text shows what to give there too.
QString panelHint(const QKeySequence &captureKey)
{
    return QStringLiteral("%1 — снимок игры в этот баг\n"
                          "F2 или двойной щелчок — разметить скриншот\n"
                          "Ctrl+V или Shift+Insert — вставить картинку\n"
                          "Файл или картинку можно перетащить сюда")
        .arg(captureKey.toString(QKeySequence::PortableText));
}

} // namespace

void TForm1::connectCapture()
{
    m_keyGrab = new kv::KeyGrab(this);
    m_captureService = new kv::CaptureService(this);
    m_screenCapture = new kv::ScreenCapture(this);
    // Inside the program the key works even where the grab was refused or cannot be made.
    m_captureShortcut = new QShortcut(this);
    m_captureShortcut->setContext(Qt::ApplicationShortcut);
    m_captureShortcut->setEnabled(false);

    const auto capture = kv::guarded([this] { CaptureScreenshot(); });
    connect(m_keyGrab, &kv::KeyGrab::pressed, this, capture);
    connect(m_captureShortcut, &QShortcut::activated, this, capture);
    connect(m_captureService, &kv::CaptureService::requested, this, capture);
    connect(m_screenCapture, &kv::ScreenCapture::taken, this,
            kv::guarded([this](const QImage &image) { takeCapturedScreenshot(image); }));
    connect(m_screenCapture, &kv::ScreenCapture::failed, this,
            kv::guarded([this](const QString &message) { captureFailed(message); }));
    installEventFilter(new ListShowing(this, [this] { beginCapture(); }, [this] { endCapture(); }));
    setCaptureNotice({});
}

void TForm1::beginCapture()
{
    if (m_captureShortcut->isEnabled())
        return;
    const QKeySequence keys = kv::captureKey();
    m_captureShortcut->setKey(keys);
    m_captureShortcut->setEnabled(true);
    m_grabNotice = m_keyGrab->grab(keys[0]);
    setCaptureNotice(m_grabNotice);
    if (!m_grabNotice.isEmpty())
        printLine(m_grabNotice);
    m_captureService->open();
}

void TForm1::endCapture()
{
    if (!m_captureShortcut->isEnabled())
        return;
    m_keyGrab->release();
    m_captureShortcut->setEnabled(false);
    m_captureService->close();
}

void TForm1::CaptureScreenshot()
{
    m_screenCapture->capture();
}

QString TForm1::captureNotice() const
{
    return m_captureNotice;
}

// The notice follows what the panel can do, so that the tool tip always names the key in force.
void TForm1::setCaptureNotice(const QString &notice)
{
    m_captureNotice = notice;
    const QString hint = panelHint(kv::captureKey());
    Panel1->setToolTip(notice.isEmpty() ? hint : hint + QStringLiteral("\n\n") + notice);
}

// The game keeps the focus: the window only asks for attention.
void TForm1::takeCapturedScreenshot(const QImage &image)
{
    takePastedScreenshot(image);
    setCaptureNotice(m_grabNotice);
    QApplication::alert(this);
    m_captureService->finish({});
}

// No box: the tester is in the game, and the bug keeps the screenshot it had.
void TForm1::captureFailed(const QString &message)
{
    setCaptureNotice(message);
    printLine(message);
    if (isActiveWindow())
        QToolTip::showText(Panel1->mapToGlobal(Panel1->rect().center()), message, Panel1);
    else
        QApplication::alert(this);
    m_captureService->finish(message);
}
