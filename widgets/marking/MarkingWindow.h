#pragma once

#include "widgets/marking/MarkCanvas.h"
#include "widgets/marking/MarkModel.h"
#include "widgets/marking/MarkRenderer.h"

#include <QDialog>
#include <QHash>
#include <QImage>

class QAbstractButton;
class QComboBox;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace kv {

// Where a tester marks the bug on its screenshot: the picture at its real size, fitted to the
// screen and zoomable, the tools along the top. Keeping (Ctrl+S, Enter, "Сохранить") accepts
// the dialog with its marks; Esc cancels and leaves the marks as they were given.
class MarkingWindow : public QDialog {
    Q_OBJECT
public:
    MarkingWindow(QImage picture, QList<Mark> marks, QWidget *parent = nullptr);

    QList<Mark> marks() const { return m_model.marks(); }
    // The picture at full resolution with the marks drawn on it.
    QImage markedPicture() const { return m_renderer.marked(m_model.marks()); }

    MarkCanvas *canvas() const { return m_canvas; }
    QScrollArea *scrollArea() const { return m_scroll; }
    MarkModel &model() { return m_model; }
    QAbstractButton *toolButton(MarkCanvas::Tool tool) const { return m_toolButtons.value(int(tool)); }
    QComboBox *colourList() const { return m_colours; }
    QComboBox *widthList() const { return m_widths; }

    void keep();
    void undo();
    void redo();
    void zoomBy(qreal factor);
    // One picture pixel on one pixel of the screen, whatever the screen's scale.
    void showRealSize();
    void fitToWindow();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createTools(QWidget *bar);
    QToolButton *addButton(QWidget *bar, const QString &text, const QString &name,
                           const QList<QKeySequence> &keys);
    void updateActions();
    qreal fittingZoom() const;
    // Keeps what is in the middle of the view there.
    void zoomTo(qreal zoom);
    // A width from the list, in screen pixels at the zoom the window opened at, in the
    // picture's: a mark looks as thick on any picture, and a large picture shown small
    // elsewhere still shows it.
    int pictureWidth(int screenWidth) const;
    void useListedWidth();

    MarkModel m_model;
    MarkRenderer m_renderer;
    MarkCanvas *m_canvas;
    QScrollArea *m_scroll;
    QHash<int, QAbstractButton *> m_toolButtons;
    QComboBox *m_colours = nullptr;
    QComboBox *m_widths = nullptr;
    QToolButton *m_undo = nullptr;
    QToolButton *m_redo = nullptr;
    QToolButton *m_delete = nullptr;
    QPushButton *m_keep = nullptr;
    bool m_fitted = false;
    qreal m_openingZoom = 1;
};

} // namespace kv
