#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace kv {

class Picture;

// The screenshot area of the bug entry window: paints its picture stretched over its whole
// rectangle (an icon at its own size in the top-left corner). Without a picture it paints
// nothing, so the panel beneath shows through.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent);

    void setPicture(std::shared_ptr<Picture> picture); // nullptr = empty
    std::shared_ptr<Picture> picture() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<Picture> m_picture;
    // A picture whose fault only shows when it is drawn is reported once and then left blank.
    bool m_drawFailed = false;
};

} // namespace kv
