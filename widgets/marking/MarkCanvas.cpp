/*
 * Turns mouse, key and wheel events over a screenshot into edits of the mark list, and paints
 * picture, marks and selection at the current zoom. A shape grows in m_drawing, a move is held as
 * m_dragFrom and m_dragBy, and a text lives in a field laid over the picture; the model hears of
 * these when the gesture or the typing ends, so each makes one undo step. Marks are kept in
 * picture pixels, and events are converted on the way in. An edit takes the mark's look before and
 * after, and updateMark() repaints both places.
 */
#include "widgets/marking/MarkCanvas.h"

#include "widgets/marking/MarkFont.h"
#include "widgets/marking/MarkModel.h"
#include "widgets/marking/MarkRenderer.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace kv {

namespace {

// A text field whose Enter and Esc end the text, and go no further: the window would take them
// for keeping or cancelling the whole marking.
class TextField : public QLineEdit {
public:
    // The two callbacks run inside keyPressEvent() below, so whatever they call must not delete
    // the field on the spot; cancelText() uses deleteLater() for that reason.
    TextField(QWidget *parent, std::function<void()> done, std::function<void()> cancelled)
        : QLineEdit(parent), m_done(std::move(done)), m_cancelled(std::move(cancelled))
    {
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            m_done();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            m_cancelled();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> m_done;
    std::function<void()> m_cancelled;
};

// Select, Text and Number are handled by mousePressEvent() before it gets here, so the default
// stands for Rectangle alone in practice.
Mark::Kind kindOf(MarkCanvas::Tool tool)
{
    switch (tool) {
    case MarkCanvas::Tool::Ellipse: return Mark::Kind::Ellipse;
    case MarkCanvas::Tool::Arrow: return Mark::Kind::Arrow;
    case MarkCanvas::Tool::FreeLine: return Mark::Kind::FreeLine;
    case MarkCanvas::Tool::Text: return Mark::Kind::Text;
    case MarkCanvas::Tool::Number: return Mark::Kind::Number;
    case MarkCanvas::Tool::Blur: return Mark::Kind::Blur;
    default: return Mark::Kind::Rectangle;
    }
}

} // namespace

// Model and renderer are held by reference and have to outlive the canvas.
MarkCanvas::MarkCanvas(MarkModel &model, const MarkRenderer &renderer, QWidget *parent)
    : QWidget(parent), m_model(model), m_renderer(renderer), m_shown(renderer.picture())
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the widget before a paint, so paintEvent() has to cover every exposed
    // pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Скриншот"));
    setCursor(Qt::CrossCursor);
    setZoom(1);
}

void MarkCanvas::setTool(Tool tool)
{
    // A half-typed text becomes a mark now instead of staying open under another tool.
    finishText();
    m_tool = tool;
    if (tool != Tool::Select && m_selected >= 0) {
        // Taken while m_selected still names the mark: afterwards nothing would tell where the
        // dashed frame has to be wiped.
        const std::optional<Mark> was = shownMark(m_selected);
        m_selected = -1;
        updateMark(was, std::nullopt);
    }
    setCursor(tool == Tool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

void MarkCanvas::setZoom(qreal zoom)
{
    // The field's font and place were worked out for the old zoom, so it is closed before the zoom
    // changes.
    finishText();
    m_zoom = zoom;
    const QSize picture = m_renderer.picture().size();
    // At least one pixel each way: a picture 4 pixels high at zoom 0.05 would round to 0.
    setFixedSize(std::max(1, int(std::lround(picture.width() * zoom))),
                 std::max(1, int(std::lround(picture.height() * zoom))));
    update();
}

QPointF MarkCanvas::toWidget(const QPointF &picturePoint) const
{
    return picturePoint * m_zoom;
}

QPointF MarkCanvas::toPicture(const QPointF &widgetPoint) const
{
    return widgetPoint / m_zoom;
}

// The mark as the user sees it, with a drag not yet in the model added on. An index out of range,
// -1 included, gives nullopt, so callers pass m_selected unchecked.
std::optional<Mark> MarkCanvas::shownMark(qsizetype index) const
{
    if (index < 0 || index >= m_model.marks().size())
        return std::nullopt;
    const Mark &mark = m_model.marks()[index];
    return m_dragFrom && index == m_selected ? mark.movedBy(m_dragBy) : mark;
}

void MarkCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect exposed = event->rect();
    const qreal dpr = devicePixelRatioF();
    // The scale is in device pixels: zoom 0.5 on a screen of ratio 2 gives 1, one picture pixel to
    // one device pixel.
    m_shown.setScale(m_zoom * dpr);
    m_shown.setBackground(palette().color(QPalette::Dark));
    // A few screens' worth of tiles: what a drag or a scroll back comes to again.
    if (const QScreen *shownOn = screen()) {
        const QSizeF pixels = QSizeF(shownOn->size()) * dpr;
        // Three screens at four bytes a pixel, and no less than 16 << 20: 1920 by 1080 at ratio 1
        // gives 24,883,200.
        m_shown.setTileBudget(std::max<qint64>(16 << 20, 3 * qint64(pixels.width() * pixels.height()) * 4));
    }
    // Taken piece by piece, because the bounding rectangle of a frame's outline would bring back
    // the large middle that areaOf() leaves out.
    for (const QRect &part : event->region())
        m_shown.draw(painter, part, dpr);

    painter.scale(m_zoom, m_zoom);
    const QRectF area(toPicture(exposed.topLeft()), QSizeF(exposed.size()) / m_zoom);
    // The list is implicitly shared, so this copies no marks until the dragged one is replaced in
    // it.
    QList<Mark> marks = m_model.marks();
    if (m_dragFrom && m_selected >= 0 && m_selected < marks.size())
        marks[m_selected] = *shownMark(m_selected);
    m_renderer.drawAll(painter, marks, area.adjusted(-1, -1, 1, 1));
    // Painted after the others, since add() will put it at the end of the list, on top.
    if (m_drawing)
        m_renderer.draw(painter, *m_drawing);

    // Qt's dashes are 4 on and 2 off. The white ones start 4 along, so they fill the black line's
    // gaps and leave 2 of each black dash showing: the frame can be seen on light and dark alike.
    // The cosmetic pen stays one pixel wide at any zoom.
    if (const std::optional<Mark> chosen = shownMark(m_selected)) {
        QPen dashes(Qt::black, 1, Qt::DashLine);
        dashes.setCosmetic(true);
        painter.setPen(dashes);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(chosen->bounds());
        dashes.setColor(Qt::white);
        dashes.setDashOffset(4);
        painter.setPen(dashes);
        painter.drawRect(chosen->bounds());
    }
}

// Kinds spanned by two points get the same point twice, so mouseMoveEvent() can write points[1]
// without checking. Such a mark has no extent until the mouse moves.
Mark MarkCanvas::newMark(Mark::Kind kind, const QPointF &at) const
{
    Mark mark;
    mark.kind = kind;
    mark.colour = m_colour;
    mark.width = m_width;
    mark.points = {at};
    if (kind != Mark::Kind::FreeLine && kind != Mark::Kind::Text && kind != Mark::Kind::Number)
        mark.points.append(at);
    return mark;
}

void MarkCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const QPointF at = toPicture(event->position());
    switch (m_tool) {
    case Tool::Select: {
        const std::optional<Mark> was = shownMark(m_selected);
        // The slack is 4 widget pixels whatever the zoom: at 0.5 it is 8 picture pixels.
        m_selected = m_model.markAt(at, 4 / m_zoom);
        if (m_selected >= 0) {
            m_dragFrom = at;
            m_dragBy = {};
        }
        updateMark(was, shownMark(m_selected));
        break;
    }
    case Tool::Text:
        // startText() overwrites m_textField, so an earlier field has to be committed and closed
        // first.
        finishText();
        startText(at);
        break;
    case Tool::Number: {
        Mark mark = newMark(Mark::Kind::Number, at);
        mark.number = m_model.nextNumber();
        m_model.add(mark);
        updateMark(std::nullopt, mark);
        Q_EMIT changed();
        break;
    }
    default:
        m_drawing = newMark(kindOf(m_tool), at);
        updateMark(std::nullopt, m_drawing);
        break;
    }
}

void MarkCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = toPicture(event->position());
    if (m_drawing) {
        // Copied before the point changes, so that the old outline is repainted along with the new
        // one.
        const Mark before = *m_drawing;
        if (m_drawing->kind == Mark::Kind::FreeLine)
            m_drawing->points.append(at);
        else
            m_drawing->points[1] = at;
        updateMark(before, m_drawing);
    } else if (m_dragFrom) {
        const std::optional<Mark> before = shownMark(m_selected);
        // Measured from where the drag began, not from the last move, so m_dragBy is the whole
        // offset that the release hands to the model.
        m_dragBy = at - *m_dragFrom;
        updateMark(before, shownMark(m_selected));
    }
}

void MarkCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_drawing) {
        // m_drawing is emptied before changed() goes out, so a listener finds no unfinished mark.
        // The area is repainted even when the mark is dropped as too small, to wipe what was shown
        // of it.
        const Mark drawn = *std::exchange(m_drawing, std::nullopt);
        if (!drawn.isEmpty()) {
            m_model.add(drawn);
            Q_EMIT changed();
        }
        updateMark(drawn, std::nullopt);
    } else if (m_dragFrom) {
        // moveBy() puts the offset into the mark itself. Were the drag state left set, shownMark()
        // would add it a second time.
        const QPointF by = m_dragBy;
        m_dragFrom.reset();
        m_dragBy = {};
        // After a click without a move the offset is zero, and moveBy() records nothing.
        m_model.moveBy(m_selected, by);
        update();
        Q_EMIT changed();
    }
}

void MarkCanvas::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && m_selected >= 0) {
        deleteSelected();
        return;
    }
    // Steps are in picture pixels, so at a low zoom one press may move the mark by less than a
    // screen pixel.
    const qreal step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPointF by;
    switch (event->key()) {
    case Qt::Key_Left: by = {-step, 0}; break;
    case Qt::Key_Right: by = {step, 0}; break;
    case Qt::Key_Up: by = {0, -step}; break;
    case Qt::Key_Down: by = {0, step}; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // QWidget leaves the key unaccepted, so it travels on to the parent widgets.
    if (m_selected < 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const std::optional<Mark> before = shownMark(m_selected);
    // Goes to the model at once, unlike a drag: each press, auto-repeat included, is its own undo
    // step.
    m_model.moveBy(m_selected, by);
    updateMark(before, shownMark(m_selected));
    Q_EMIT changed();
}

void MarkCanvas::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    // The canvas only asks, and its owner decides the zoom. The factors are inverse, 1.25 * 0.8 =
    // 1, so a step up and a step down cancel out.
    Q_EMIT zoomAsked(event->angleDelta().y() > 0 ? 1.25 : 0.8);
    event->accept();
}

void MarkCanvas::deleteSelected()
{
    const std::optional<Mark> was = shownMark(m_selected);
    if (!was)
        return;
    m_model.remove(m_selected);
    m_selected = -1;
    // Otherwise the release that follows would still take the drag branch.
    m_dragFrom.reset();
    updateMark(was, std::nullopt);
    Q_EMIT changed();
}

void MarkCanvas::modelChanged()
{
    // A field open here would add its mark on top of an undone list and so empty the redo list.
    // The window's undo() and redo() commit the text before they touch the model, which leaves
    // nothing for this call.
    finishText();
    m_drawing.reset();
    m_dragFrom.reset();
    // The selection is an index, kept while the list still reaches it: with 3 marks left, 2 stays
    // and 3 is dropped.
    if (m_selected >= m_model.marks().size())
        m_selected = -1;
    update();
}

void MarkCanvas::startText(const QPointF &at)
{
    m_textAt = at;
    auto *field = new TextField(this, [this] { finishText(); }, [this] { cancelText(); });
    field->setAccessibleName(QStringLiteral("Текст метки"));
    field->setFrame(false);
    // The field shows the letters at about the size the mark will have: width 4 gives 28 picture
    // pixels, 14 at zoom 0.5. Under 6 they could not be read while typing.
    field->setFont(markFont(std::max(6, int(std::lround(newMark(Mark::Kind::Text, at).textPixelSize() * m_zoom)))));
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, m_colour);
    palette.setColor(QPalette::Base, QColor(255, 255, 255, 160));
    field->setPalette(palette);
    field->move(toWidget(at).toPoint());
    field->resize(std::max(160, width() / 3), field->sizeHint().height());
    m_textField = field;
    field->show();
    field->setFocus(Qt::OtherFocusReason);
}

// Colour and width are those set now, not those set when the field opened. The text is read before
// cancelText() lets go of the field, and m_textField is null by the time changed() goes out, so a
// nested call returns at once.
void MarkCanvas::finishText()
{
    if (!m_textField)
        return;
    Mark mark = newMark(Mark::Kind::Text, m_textAt);
    mark.text = m_textField->text();
    cancelText();
    if (mark.isEmpty())
        return;
    m_model.add(mark);
    updateMark(std::nullopt, mark);
    Q_EMIT changed();
}

void MarkCanvas::cancelText()
{
    // Cleared first, so that anything set off by the hiding or the focus change finds no field.
    QLineEdit *field = std::exchange(m_textField, nullptr);
    if (!field)
        return;
    field->hide();
    // The call may come from the field's own key handler, which still has to return into a living
    // object.
    field->deleteLater();
    setFocus(Qt::OtherFocusReason);
}

// Rounded outwards, then 2 pixels more on each side for smoothed edges.
QRect MarkCanvas::widgetRect(const QRectF &pictureRect) const
{
    const QRectF shown(toWidget(pictureRect.topLeft()), pictureRect.size() * m_zoom);
    return shown.toAlignedRect().adjusted(-2, -2, 2, 2);
}

// A rectangle's inside shows the picture whatever its corners do, so only its outline needs
// painting again: dragging a large one repaints a frame's edges, not the whole frame.
QRegion MarkCanvas::areaOf(const Mark &mark) const
{
    if (mark.bounds().isEmpty())
        return {};
    const QRect outer = widgetRect(mark.bounds());
    if (mark.kind != Mark::Kind::Rectangle)
        return outer;
    // With width 4, zoom 1 and a box from 0 to 100, the inset is 4 and the inside runs from 4 to
    // 96. The untouched part is then pixels 6 to 93, two clear of the inside at either end:
    // QRect's second corner is inclusive, hence 3 and not 2.
    const qreal inset = mark.width / 2.0 + 2;
    const QRectF inside = mark.box().adjusted(inset, inset, -inset, -inset);
    if (inside.width() <= 0 || inside.height() <= 0)
        return outer;
    const QRectF shown(toWidget(inside.topLeft()), inside.size() * m_zoom);
    const QRect untouched(QPoint(int(std::ceil(shown.left())) + 2, int(std::ceil(shown.top())) + 2),
                          QPoint(int(std::floor(shown.right())) - 3, int(std::floor(shown.bottom())) - 3));
    // In a small rectangle the corners cross over, the rectangle is invalid and the whole area is
    // repainted.
    return untouched.isValid() ? QRegion(outer).subtracted(untouched) : QRegion(outer);
}

// Either side may be absent, for a mark that appears or goes away.
void MarkCanvas::updateMark(const std::optional<Mark> &before, const std::optional<Mark> &after)
{
    QRegion area;
    if (before)
        area += areaOf(*before);
    if (after)
        area += areaOf(*after);
    if (!area.isEmpty())
        update(area);
}

} // namespace kv
