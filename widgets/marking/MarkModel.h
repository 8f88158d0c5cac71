#pragma once

#include "widgets/marking/Mark.h"

#include <QList>

#include <optional>
#include <utility>

namespace kv {

// The marks on one screenshot, topmost last, with every change undoable. The history keeps
// each change as the mark it took away and the one it put, not a copy of the whole list, so a
// long marking costs what it changed.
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
    // One change at one place of the list: `before` absent for an added mark, `after` absent
    // for a removed one.
    struct Change {
        qsizetype index = 0;
        std::optional<Mark> before;
        std::optional<Mark> after;
    };

    void apply(const Change &change, bool forward);
    void record(Change change);

    QList<Mark> m_marks;
    QList<Change> m_undo;
    QList<Change> m_redo;
};

} // namespace kv
