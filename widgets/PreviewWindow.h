#pragma once

#include <QDialog>
#include <memory>

class QScreen;

namespace kv {

class FittedPictureView;
class Picture;
class PictureLoader;

// The "Preview" tool window of the picture dialog: the picture at its own size inside a thin
// frame with a 5-pixel margin, the whole window at most three quarters of the screen, centred.
// Given the picture's file, it shows the copy it was given at once and decodes a copy at its own
// size off the user-interface thread.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(std::shared_ptr<Picture> picture, QWidget *parent, const QString &path = QString());
    ~PreviewWindow() override;

    // The sharper copy is still being decoded.
    bool isLoading() const;

    FittedPictureView *pictureArea() const { return m_area; }

    static constexpr int margin = 5;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placeOn(QScreen *screen);

    FittedPictureView *m_area;
    QRect m_screenRect;
    QString m_path;
    std::unique_ptr<PictureLoader> m_loader;
};

} // namespace kv
