#pragma once

#include "widgets/marking/Mark.h"

#include <QList>

#include <utility>

namespace kv {

// The marks on one screenshot, topmost last, with every change undoable. A change keeps the
// whole former list: marks are few and small, and a snapshot cannot get out of step.
class MarkModel {
public:
    MarkModel() = default;
    // Marks kept from an earlier marking, with nothing to undo.
    explicit MarkModel(QList<Mark> marks) : m_marks(std::move(marks)) {}

    const QList<Mark> &marks() const { return m_marks; }
    bool isEmpty() const { return m_marks.isEmpty(); }

    void add(Mark mark);
    void replace(qsizetype index, Mark mark);
    void moveBy(qsizetype index, const QPointF &offset);
    void remove(qsizetype index);

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    void undo();
    void redo();

    // The topmost mark under `point`, or -1.
    qsizetype markAt(const QPointF &point, qreal slack) const;
    // The number the next numbered marker shows: one past the highest on the picture.
    int nextNumber() const;

private:
    void change(QList<Mark> marks);

    QList<Mark> m_marks;
    QList<QList<Mark>> m_undo;
    QList<QList<Mark>> m_redo;
};

} // namespace kv
