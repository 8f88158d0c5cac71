#pragma once

#include <QFrame>
#include <QString>
#include <memory>

namespace kv {

class Picture;

// Shows a picture at its own size, shrunk to fit with its proportions kept when the area is
// smaller, and centred; without a picture it shows a placeholder text.
class FittedPictureView : public QFrame {
    Q_OBJECT
public:
    explicit FittedPictureView(QWidget *parent = nullptr);

    void setPicture(std::shared_ptr<Picture> picture); // nullptr = placeholder
    std::shared_ptr<Picture> picture() const { return m_picture; }
    void setPlaceholder(const QString &text);
    QString placeholder() const { return m_placeholder; }
    // Draws only what the picture holds, never waiting for it to read its file again at a
    // larger size; whoever shows the picture loads a sharper one elsewhere when it wants one.
    void setDrawsHeldOnly(bool heldOnly) { m_heldOnly = heldOnly; }

    // Where a picture of pictureSize goes inside area.
    static QRect fittedRect(const QSize &pictureSize, const QRect &area);

Q_SIGNALS:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    std::shared_ptr<Picture> m_picture;
    QString m_placeholder;
    bool m_drawFailed = false;
    bool m_heldOnly = false;
};

} // namespace kv
