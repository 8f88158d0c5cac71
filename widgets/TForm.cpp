#include "widgets/TForm.h"

#include "widgets/Fonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace {

TForm *s_mainForm = nullptr;

// Owned windows are of the dialog type: X11 marks only those as transient for their owner, which
// is what keeps them off the taskbar.
Qt::WindowFlags flagsFor(TForm::Frame frame, bool owned)
{
    const Qt::WindowFlags type = owned ? Qt::Dialog : Qt::Window;
    switch (frame) {
    case TForm::Frame::Single:
        return type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
               | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
               | Qt::MSWindowsFixedSizeDialogHint;
    case TForm::Frame::Sizeable:
        return type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
               | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    case TForm::Frame::Dialog:
        return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
               | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
    }
    return type;
}

// Windows other than the main one are owned by it: no taskbar button of their own.
QWidget *ownerFor(QWidget *owner)
{
    return owner ? owner : s_mainForm;
}

QMargins frameMarginsOf(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

} // namespace

TForm::TForm(Frame frame, const QString &caption, QWidget *owner)
    : QWidget(ownerFor(owner), flagsFor(frame, ownerFor(owner) != nullptr)), m_frame(frame)
{
    if (!s_mainForm)
        s_mainForm = this;
    setWindowTitle(caption);
    setFont(kv::uiFont(11));
    if (frame == Frame::Dialog) {
        // An unset icon falls back to the application's; a clear one shows nothing.
        QPixmap none(16, 16);
        none.fill(Qt::transparent);
        setWindowIcon(QIcon(none));
    }
}

TForm::~TForm()
{
    if (m_modalLoop)
        m_modalLoop->quit();
    if (s_mainForm == this)
        s_mainForm = nullptr;
}

TForm *TForm::mainForm()
{
    return s_mainForm;
}

void TForm::setClientSize(int width, int height)
{
    if (m_frame == Frame::Sizeable)
        resize(width, height);
    else
        setFixedSize(width, height);
}

void TForm::setLaidOutGeometry(const QPoint &topLeft, const QSize &outerSize)
{
    m_centred = false;
    m_laidOutOuterSize = outerSize;
    move(topLeft);
    const QMargins frame = frameMarginsOf(this);
    resize(outerSize.shrunkBy(frame));
}

QPoint TForm::desktopCentre(const QSize &outerSize)
{
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return {desktop.x() + std::max(0, (desktop.width() - outerSize.width()) / 2),
            desktop.y() + std::max(0, (desktop.height() - outerSize.height()) / 2)};
}

void TForm::placeForFirstShowing()
{
    // The frame is known, where the platform knows it at all, once the native window exists.
    create();
    const QMargins frame = frameMarginsOf(this);
    if (m_centred) {
        move(desktopCentre(size().grownBy(frame)));
    } else {
        const QPoint laidOut = pos();
        resize(m_laidOutOuterSize.shrunkBy(frame));
        move(laidOut);
    }
}

void TForm::setVisible(bool visible)
{
    if (visible && !m_placed && !isVisible()) {
        placeForFirstShowing();
        m_placed = true;
    }
    QWidget::setVisible(visible);
    // Hiding, by Close(), the close box or hide(), ends a modal showing; minimising does not
    // come through here.
    if (!visible && m_modalLoop)
        m_modalLoop->quit();
}

int TForm::ShowModal()
{
    if (m_modalLoop)
        return 0;
    QPointer<QWidget> previouslyActive = QApplication::activeWindow();
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();

    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<TForm> self(this);
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    if (!self)
        return 2;
    m_modalLoop = nullptr;
    setWindowModality(Qt::NonModal);
    if (previouslyActive && previouslyActive->isVisible())
        previouslyActive->activateWindow();
    return 2;
}

void TForm::Close()
{
    close();
}

void TForm::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (isMainForm())
        QCoreApplication::exit(0);
}
