/*
 * Shows one picture in a modal tool window, first as the copy handed in and then, given a path, as
 * one decoded for the area's real size. The constructor sizes the window through placeOn(), which
 * also keeps the screen rectangle that showEvent() centres on. showEvent() starts the decode, and
 * the loader's callback swaps the result in if its size() matches the picture already shown.
 */
#include "widgets/PreviewWindow.h"

#include "widgets/FittedPictureView.h"
#include "picture/Picture.h"
#include "picture/PictureLoader.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace kv {

namespace {
constexpr int frameWidth = 1;
}

PreviewWindow::PreviewWindow(std::shared_ptr<Picture> picture, QWidget *parent, const QString &path)
    : QDialog(parent, Qt::Tool)
    , m_area(new FittedPictureView)
    , m_path(path)
    , m_loader(std::make_unique<PictureLoader>(this, [this](std::shared_ptr<Picture> sharper) {
        // A file changed since the pane loaded it keeps the picture shown.
        if (sharper && m_area->picture() && sharper->size() == m_area->picture()->size())
            m_area->setPicture(std::move(sharper));
    }))
{
    setWindowTitle(QStringLiteral("Preview"));
    setModal(true);

    auto *panel = new QFrame;
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(frameWidth);
    panel->setBackgroundRole(QPalette::Base);
    panel->setAutoFillBackground(true);
    auto *inner = new QVBoxLayout(panel);
    inner->setContentsMargins(margin, margin, margin, margin);
    inner->addWidget(m_area);
    m_area->setDrawsHeldOnly(!m_path.isEmpty());
    m_area->setPicture(std::move(picture));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    QScreen *screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    placeOn(screen);
}

// Defaulted here because destroying the unique_ptr needs the complete PictureLoader, which the
// header only declares.
PreviewWindow::~PreviewWindow() = default;

bool PreviewWindow::isLoading() const
{
    return m_loader->isBusy();
}

void PreviewWindow::placeOn(QScreen *screen)
{
    const QRect screenRect = screen != nullptr ? screen->geometry() : QRect(0, 0, 800, 600);
    const QSize pictureSize = m_area->picture() ? m_area->picture()->size() : QSize();
    const int chrome = 2 * (margin + frameWidth);
    QSize client = pictureSize + QSize(chrome, chrome);
    client = client.boundedTo(QSize(screenRect.width() * 3 / 4, screenRect.height() * 3 / 4));
    resize(client);
    m_screenRect = screenRect;
}

// The frame's size is known only once the window is up; the whole window, frame included, goes
// into the middle of the screen.
void PreviewWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // By now the layout has given the area its size, so the request can be made in device pixels:
    // 800 x 600 at a ratio of 1.5 asks for 1200 x 900.
    if (!m_path.isEmpty() && m_area->picture() && !isLoading())
        m_loader->request(m_path, LoadBudget::preview(), m_area->contentsRect().size() * m_area->devicePixelRatioF());
    const QSize outer = frameGeometry().size();
    move(m_screenRect.left() + (m_screenRect.width() - outer.width()) / 2,
         m_screenRect.top() + (m_screenRect.height() - outer.height()) / 2);
}

} // namespace kv
