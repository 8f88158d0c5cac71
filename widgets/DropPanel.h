#pragma once

#include <QFrame>
#include <QImage>
#include <QString>

namespace kv {

// A raised panel that takes a picture dropped anywhere on it, whatever its children show or
// hide: a local file, or picture data (from a browser or a screenshot tool).
class DropPanel : public QFrame {
    Q_OBJECT
public:
    explicit DropPanel(QWidget *parent);

Q_SIGNALS:
    // The absolute path of the one local file dropped.
    void fileDropped(const QString &path);
    // Picture data dropped without a local file.
    void imageDropped(const QImage &image);
    // Picture data dropped as PNG bytes, not yet decoded.
    void pngDropped(const QByteArray &png);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

} // namespace kv
