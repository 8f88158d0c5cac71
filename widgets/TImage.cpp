#include "widgets/TImage.h"

#include "widgets/Guard.h"
#include "picture/Picture.h"

#include <QPainter>
#include <QTimer>

namespace kv {

TImage::TImage(QWidget *parent)
    : QWidget(parent)
{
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

} // namespace kv
