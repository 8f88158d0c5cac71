#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <array>

namespace kv {

// The question-mark button of the working windows: a graphic button pressed by the mouse only.
// It never takes the keyboard focus and has no caption, tooltip or shortcut; its face is a
// raised bevel, sunken while held, with the help glyph centred on it.
class SpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SpeedButton(QWidget *parent);

    // The glyph's two 16 x 16 images, normal then disabled, with every pixel that has the colour
    // of the glyph's bottom-left pixel made transparent. Built once, shared by all buttons.
    static const std::array<QPixmap, 2> &glyphImages();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kv
