#include "widgets/TImage.h"

#include "widgets/DroppedFile.h"
#include "widgets/Guard.h"
#include "picture/Picture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPainter>
#include <QTimer>

namespace kv {

TImage::TImage(QWidget *parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
}

void TImage::setPicture(std::shared_ptr<Picture> picture)
{
    m_picture = std::move(picture);
    m_drawFailed = false;
    update();
}

std::shared_ptr<Picture> TImage::picture() const
{
    return m_picture;
}

void TImage::paintEvent(QPaintEvent *)
{
    if (!m_picture || m_drawFailed)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QString fault;
    try {
        m_picture->draw(painter, rect());
        return;
    } catch (...) {
        fault = currentFailureMessage();
    }
    // No box may open inside a paint event; the box follows once painting is over.
    m_drawFailed = true;
    QTimer::singleShot(0, this, [fault] { showErrorBox(fault); });
}

void TImage::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TImage::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TImage::dropEvent(QDropEvent *event)
{
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // The drop's handler may open modal boxes; the dragging source must be released first.
    QTimer::singleShot(0, this, [this, path] { Q_EMIT fileDropped(path); });
}

} // namespace kv
