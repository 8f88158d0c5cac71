#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QEventLoop;

// A window of the program. The first one created is the main window: closing it ends the
// program, and every later window is owned by it, so the program has a single taskbar button.
class TForm : public QWidget {
    Q_OBJECT
public:
    enum class Frame {
        Single,    // title, system menu, minimise, close; fixed size; application icon
        Sizeable,  // every title-bar button, resizable; application icon
        Dialog     // close only, fixed size, no icon
    };

    TForm(Frame frame, const QString &caption, QWidget *owner = nullptr);
    ~TForm() override;

    // Application-modal showing: every other window is blocked until this one is hidden again.
    // Returns 2 (cancelled); nothing in the program looks at the result.
    int ShowModal();
    // A modally shown window is hidden once the running handler has returned; the main window
    // ends the program.
    void Close();

    Frame frame() const { return m_frame; }
    bool isModalShowing() const { return m_modalLoop != nullptr; }
    bool isMainForm() const { return mainForm() == this; }
    static TForm *mainForm();

    // Fixed-frame windows keep exactly this client size.
    void setClientSize(int width, int height);
    // A window laid out at a position of its own instead of the desktop centre; the size is the
    // outer size including the frame.
    void setLaidOutGeometry(const QPoint &topLeft, const QSize &outerSize);

    // Where a window of the given outer size goes on first showing: the desktop (all screens
    // together) centre, remainder dropped, never left of or above the desktop's origin.
    static QPoint desktopCentre(const QSize &outerSize);

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void placeForFirstShowing();

    Frame m_frame;
    bool m_centred = true;
    bool m_placed = false;
    QSize m_laidOutOuterSize;
    QEventLoop *m_modalLoop = nullptr;
};
