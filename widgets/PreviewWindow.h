#pragma once

#include <QDialog>
#include <memory>

class QScreen;

namespace kv {

class FittedPictureView;
class Picture;

// The "Preview" tool window of the picture dialog: the picture at its own size inside a thin
// frame with a 5-pixel margin, the whole window at most three quarters of the screen, centred.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(std::shared_ptr<Picture> picture, QWidget *parent);

    FittedPictureView *pictureArea() const { return m_area; }

    static constexpr int margin = 5;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placeOn(QScreen *screen);

    FittedPictureView *m_area;
    QRect m_screenRect;
};

} // namespace kv
