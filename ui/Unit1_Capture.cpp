#include "ui/Unit1.h"

#include "base/Failure.h"
#include "base/ProgramProcess.h"
#include "capture/CaptureKey.h"
#include "capture/CapturePlatform.h"
#include "capture/GlobalShortcut.h"
#include "capture/InstanceChannel.h"
#include "capture/ScreenGrabber.h"
#include "picture/BackgroundPictureLoad.h"
#include "widgets/DropPanel.h"
#include "widgets/Guard.h"
#include "widgets/marking/MarkingWindow.h"

#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QToolTip>

#include <cstdio>
#include <exception>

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

// On Windows the ANSI code page has no Cyrillic on most systems; the program's own writing
// gives the console or the pipe the whole text.
void printLine(const QString &text)
{
    kv::ProgramProcess::write(stderr, QStringLiteral("kvetchpad: ") + text + u'\n');
}

// A capture taken while a window of the program is open over the bug would change the bug
// behind it, unseen, and the marking window would then keep its marks of the picture it shows
// over the capture: the tester closes that window first. The bug entry window itself is shown
// modally while a list is open, so only a window over it counts. Empty when the capture may go on.
QString captureBlocked(const QWidget *bugEntry)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && qobject_cast<kv::MarkingWindow *>(window))
            return QStringLiteral("Снимок экрана не сделан: открыто окно разметки. Закройте его "
                                  "и нажмите клавишу снимка снова.");
    if (const QWidget *modal = QApplication::activeModalWidget(); modal != nullptr && modal != bugEntry)
        return QStringLiteral("Снимок экрана не сделан: открыто окно Kvetchpad. Закройте его "
                              "и нажмите клавишу снимка снова.");
    return {};
}

// What the screenshot panel can do, for a tester who rests the pointer on it. The keys are
// named as --capture-key and --clip-key take them, so that the text shows what to give there too.
QString panelHint(const QKeySequence &captureKey, const QKeySequence &clipKey)
{
    return QStringLiteral("%1 — снимок игры в этот баг\n"
                          "%2 — клип последних секунд игры в этот баг (повтор: Ctrl+R)\n"
                          "F2 или двойной щелчок — разметить скриншот\n"
                          "Ctrl+V или Shift+Insert — вставить картинку\n"
                          "Файл или картинку можно перетащить сюда")
        .arg(captureKey.toString(QKeySequence::PortableText), clipKey.toString(QKeySequence::PortableText));
}

} // namespace

void TForm1::connectCapture()
{
    m_keyGrab = kv::makeGlobalShortcut(this);
    m_captureService = kv::makeInstanceChannel(this);
    m_screenCapture = kv::makeScreenGrabber(this);
    // Inside the program the key works even where the grab was refused or cannot be made.
    m_captureShortcut = new QShortcut(this);
    m_captureShortcut->setContext(Qt::ApplicationShortcut);
    m_captureShortcut->setEnabled(false);

    const auto capture = kv::guarded([this] { CaptureScreenshot(); });
    connect(m_keyGrab, &kv::GlobalShortcut::pressed, this, capture);
    connect(m_captureShortcut, &QShortcut::activated, this, capture);
    connect(m_captureService, &kv::InstanceChannel::requested, this, capture);
    connect(m_screenCapture, &kv::ScreenGrabber::taken, this,
            kv::guarded([this](const QImage &image) { takeCapturedScreenshot(image); }));
    connect(m_screenCapture, &kv::ScreenGrabber::failed, this,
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
    beginReplay();
}

void TForm1::endCapture()
{
    if (!m_captureShortcut->isEnabled())
        return;
    m_keyGrab->release();
    m_captureShortcut->setEnabled(false);
    endReplay();
    m_captureService->close();
}

void TForm1::CaptureScreenshot()
{
    if (const QString blocked = captureBlocked(this); !blocked.isEmpty()) {
        captureFailed(blocked);
        return;
    }
    // The capture is the tester's newer choice, as a paste is: a pick still loading is dropped
    // rather than answered with a box while the capture has the program's windows out of sight.
    m_picking->cancel();
    if (m_arriving && !m_arriving->decoded)
        dropArrivingPng();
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
    const QString hint = panelHint(kv::captureKey(), kv::clipKey());
    Panel1->setToolTip(notice.isEmpty() ? hint : hint + QStringLiteral("\n\n") + notice);
}

// The game keeps the focus: the window only asks for attention. `kvetchpad --capture` hears of
// success only once the picture is the bug's screenshot.
void TForm1::takeCapturedScreenshot(const QImage &image)
{
    // The desktop portal answers when it is done: maybe after the list was closed, whose bug it
    // was taken for, or after a window was opened.
    if (!m_captureShortcut->isEnabled()) {
        captureFailed(QStringLiteral("Снимок экрана не сделан: баг-лист закрыт."));
        return;
    }
    if (const QString blocked = captureBlocked(this); !blocked.isEmpty()) {
        captureFailed(blocked);
        return;
    }
    try {
        takePastedScreenshot(image);
    } catch (const kv::Failure &failure) {
        m_captureService->finish(failure.message());
        throw;
    } catch (const std::exception &error) {
        m_captureService->finish(QString::fromLocal8Bit(error.what()));
        throw;
    }
    setCaptureNotice(m_grabNotice);
    QApplication::alert(this);
    m_captureService->finish({});
}

// No box: the tester is in the game, and the bug keeps the screenshot it had. Where a window of
// the program is active the notice shows over it.
void TForm1::captureFailed(const QString &message)
{
    setCaptureNotice(message);
    printLine(message);
    if (isActiveWindow())
        QToolTip::showText(Panel1->mapToGlobal(Panel1->rect().center()), message, Panel1);
    else if (QWidget *active = QApplication::activeWindow())
        QToolTip::showText(active->mapToGlobal(active->rect().center()), message, active);
    else
        QApplication::alert(this);
    m_captureService->finish(message);
}
