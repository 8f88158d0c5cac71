#pragma once

#include "widgets/marking/Mark.h"
#include "widgets/marking/ZoomedPicture.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace kv {

class MarkModel;
class MarkRenderer;

// The picture with its marks at the window's zoom, where marks are drawn, picked, moved and
// deleted. Only the part of the widget a change touches is repainted, from tiles of the
// picture kept at the zoom, so a drag over a large screenshot stays smooth and a zoom step
// costs one screen whatever the picture's size.
class MarkCanvas : public QWidget {
    Q_OBJECT
public:
    // The tool Select picks marks to move or delete; the others draw a new mark of their kind.
    enum class Tool { Select, Rectangle, Ellipse, Arrow, FreeLine, Text, Number, Blur };

    MarkCanvas(MarkModel &model, const MarkRenderer &renderer, QWidget *parent = nullptr);

    void setTool(Tool tool);
    Tool tool() const { return m_tool; }
    void setColour(const QColor &colour) { m_colour = colour; }
    void setLineWidth(int width) { m_width = width; }
    void setZoom(qreal zoom);
    qreal zoom() const { return m_zoom; }
    // The zoom that shows one picture pixel on one pixel of the screen.
    qreal realSize() const { return 1 / devicePixelRatioF(); }

    QPointF toWidget(const QPointF &picturePoint) const;
    QPointF toPicture(const QPointF &widgetPoint) const;

    // The selected mark's index, -1 for none.
    qsizetype selected() const { return m_selected; }
    void deleteSelected();
    // Commits a text being typed, as leaving its field does.
    void finishText();
    // Called after the model changed from outside (undo, redo).
    void modelChanged();
    // The text field of a text mark being typed; null when none.
    QLineEdit *textField() const { return m_textField; }

Q_SIGNALS:
    void changed();
    // Ctrl with the wheel: larger above 1, smaller below.
    void zoomAsked(qreal factor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    Mark newMark(Mark::Kind kind, const QPointF &at) const;
    void startText(const QPointF &at);
    void cancelText();
    QRect widgetRect(const QRectF &pictureRect) const;
    QRegion areaOf(const Mark &mark) const;
    void updateMark(const std::optional<Mark> &before, const std::optional<Mark> &after);
    std::optional<Mark> shownMark(qsizetype index) const;

    MarkModel &m_model;
    const MarkRenderer &m_renderer;
    Tool m_tool = Tool::Rectangle;
    QColor m_colour = Qt::red;
    int m_width = 4;
    qreal m_zoom = 1;
    ZoomedPicture m_shown;
    // A mark being drawn, not yet in the model.
    std::optional<Mark> m_drawing;
    qsizetype m_selected = -1;
    // While a selected mark is dragged: where the drag began and how far it went.
    std::optional<QPointF> m_dragFrom;
    QPointF m_dragBy;
    QLineEdit *m_textField = nullptr;
    QPointF m_textAt;
};

} // namespace kv
