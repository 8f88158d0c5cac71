/*
 * Paints a shared picture fitted into the frame's contents, or the placeholder text instead. A
 * failed draw is remembered until setPicture() is called again, so repaints do not repeat it.
 */
#include "widgets/FittedPictureView.h"

#include "picture/Picture.h"

#include <QMouseEvent>
#include <QPainter>
#include <exception>

namespace kv {

FittedPictureView::FittedPictureView(QWidget *parent)
    : QFrame(parent)
{
}

void FittedPictureView::setPicture(std::shared_ptr<Picture> picture)
{
    m_picture = std::move(picture);
    m_drawFailed = false;
    update();
}

void FittedPictureView::setPlaceholder(const QString &text)
{
    m_placeholder = text;
    update();
}

QRect FittedPictureView::fittedRect(const QSize &pictureSize, const QRect &area)
{
    if (pictureSize.isEmpty() || area.isEmpty())
        return {};
    QSize size = pictureSize;
    // 800 x 600 in an area of 400 x 400 becomes 400 x 300, placed 50 pixels down. 4000 x 1 in 100
    // x 100 would scale to a height of 0; expandedTo() keeps it at 1.
    if (size.width() > area.width() || size.height() > area.height())
        size = size.scaled(area.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return QRect(QPoint(area.left() + (area.width() - size.width()) / 2,
                        area.top() + (area.height() - size.height()) / 2),
                 size);
}

void FittedPictureView::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    // The area inside the frame, so neither picture nor text covers the border drawn just before.
    const QRect area = contentsRect();
    if (m_picture && !m_drawFailed) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(area);
        try {
            const QRect target = fittedRect(m_picture->size(), area);
            if (m_heldOnly)
                m_picture->drawHeld(painter, target);
            else
                m_picture->draw(painter, target);
            // Leaves before the placeholder, which is reached only without a picture or after a
            // failed draw.
            return;
        } catch (const std::exception &) {
            // A preview that cannot be drawn is left out without a word, as a failed load is.
            m_drawFailed = true;
        }
        painter.setClipping(false);
    }
    painter.drawText(area, Qt::AlignCenter, m_placeholder);
}

void FittedPictureView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
    QFrame::mouseDoubleClickEvent(event);
}

} // namespace kv
