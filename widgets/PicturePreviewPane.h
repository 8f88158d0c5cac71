#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QToolButton;

namespace kv {

class FittedPictureView;
class Picture;

// The picture dialog's pane beside the file list: a caption with the picture's size, a button
// that opens the "Preview" window and a framed area with the current file's picture.
class PicturePreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PicturePreviewPane(QWidget *parent = nullptr);

    QLabel *caption() const { return m_caption; }
    QToolButton *previewButton() const { return m_button; }
    FittedPictureView *pictureArea() const { return m_area; }

public Q_SLOTS:
    // Loads the file for the pane; anything that does not load leaves the pane empty, silently.
    void showFile(const QString &path);
    void openPreview();

private:
    void showPicture(std::shared_ptr<Picture> picture);

    QLabel *m_caption;
    QToolButton *m_button;
    FittedPictureView *m_area;
};

} // namespace kv
