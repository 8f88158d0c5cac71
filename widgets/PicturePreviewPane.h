#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QToolButton;

namespace kv {

class FittedPictureView;
class Picture;
class PictureLoader;

// The picture dialog's pane beside the file list: a caption with the picture's size, a button
// that opens the "Preview" window and a framed area with the current file's picture. Pictures
// are decoded off the user-interface thread, so walking a folder of large screenshots never
// stops the dialog; only the newest selection is shown, once it is ready.
class PicturePreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PicturePreviewPane(QWidget *parent = nullptr);
    ~PicturePreviewPane() override;

    QLabel *caption() const { return m_caption; }
    QToolButton *previewButton() const { return m_button; }
    FittedPictureView *pictureArea() const { return m_area; }

    // The newest selection's picture is still being decoded; the pane shows nothing meanwhile.
    bool isLoading() const;

public Q_SLOTS:
    // Loads the file for the pane; anything that does not load leaves the pane empty, silently.
    void showFile(const QString &path);
    void openPreview();

Q_SIGNALS:
    // The pane shows the newest selection: its picture, or none.
    void settled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPicture(std::shared_ptr<Picture> picture);
    void settle(std::shared_ptr<Picture> picture);
    void load();
    QSize areaPixels() const;

    QLabel *m_caption;
    QToolButton *m_button;
    FittedPictureView *m_area;
    std::unique_ptr<PictureLoader> m_loader;
    QString m_path;
    // The area's size in device pixels that the current file was (or is being) decoded for.
    QSize m_loadedPixels;
};

} // namespace kv
