#include "widgets/DropPanel.h"

#include "widgets/DroppedFile.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

namespace kv {

namespace {

// Decoding the data waits for the drag's source, so while dragging only its kind is looked at.
bool carriesPicture(const QMimeData *mime)
{
    return !droppedFile(mime).isEmpty() || carriesImage(mime);
}

} // namespace

DropPanel::DropPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAcceptDrops(true);
}

void DropPanel::dragEnterEvent(QDragEnterEvent *event)
{
    if (carriesPicture(event->mimeData()))
        event->acceptProposedAction();
}

void DropPanel::dragMoveEvent(QDragMoveEvent *event)
{
    if (carriesPicture(event->mimeData()))
        event->acceptProposedAction();
}

// The handlers may open modal boxes; the dragging source must be released first. A local file
// wins over the picture data that browsers send along with it.
void DropPanel::dropEvent(QDropEvent *event)
{
    const QString path = droppedFile(event->mimeData());
    if (!path.isEmpty()) {
        event->acceptProposedAction();
        QTimer::singleShot(0, this, [this, path] { Q_EMIT fileDropped(path); });
        return;
    }
    if (carriesPng(event->mimeData())) {
        const QByteArray png = carriedPng(event->mimeData());
        event->acceptProposedAction();
        QTimer::singleShot(0, this, [this, png] { Q_EMIT pngDropped(png); });
        return;
    }
    if (!carriesImage(event->mimeData()))
        return;
    // A null image is picture data too large to hold: the handler says so.
    const QImage image = carriedImage(event->mimeData());
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, image] { Q_EMIT imageDropped(image); });
}

} // namespace kv
