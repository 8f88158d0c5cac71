/*
 * Sends each edit of the mark list down one path: it becomes a Change, is applied forward and goes
 * on the undo list. Undo and redo carry that Change between two stacks, applying it backward or
 * forward. Strict last-in, first-out order keeps the stored indexes right.
 */
#include "widgets/marking/MarkModel.h"

#include <algorithm>
#include <utility>

namespace kv {

// Going back swaps the sides: an undone add removes its mark, an undone removal puts it back at
// its old index. One side has to be present.
void MarkModel::apply(const Change &change, bool forward)
{
    const std::optional<Mark> &from = forward ? change.before : change.after;
    const std::optional<Mark> &to = forward ? change.after : change.before;
    if (from && to)
        m_marks[change.index] = *to;
    else if (to)
        m_marks.insert(change.index, *to);
    else
        m_marks.removeAt(change.index);
}

void MarkModel::record(Change change)
{
    apply(change, true);
    m_undo.append(std::move(change));
    // Undone changes hold indexes into a list that this edit has replaced.
    m_redo.clear();
}

void MarkModel::add(Mark mark)
{
    record({m_marks.size(), std::nullopt, std::move(mark)});
}

void MarkModel::replace(qsizetype index, Mark mark)
{
    // An equal mark makes no undo step.
    if (index < 0 || index >= m_marks.size() || m_marks[index] == mark)
        return;
    record({index, m_marks[index], std::move(mark)});
}

void MarkModel::moveBy(qsizetype index, const QPointF &offset)
{
    if (index < 0 || index >= m_marks.size() || offset.isNull())
        return;
    replace(index, m_marks[index].movedBy(offset));
}

void MarkModel::remove(qsizetype index)
{
    if (index < 0 || index >= m_marks.size())
        return;
    record({index, m_marks[index], std::nullopt});
}

void MarkModel::undo()
{
    if (m_undo.isEmpty())
        return;
    Change change = m_undo.takeLast();
    apply(change, false);
    m_redo.append(std::move(change));
}

void MarkModel::redo()
{
    if (m_redo.isEmpty())
        return;
    Change change = m_redo.takeLast();
    apply(change, true);
    m_undo.append(std::move(change));
}

qsizetype MarkModel::markAt(const QPointF &point, qreal slack) const
{
    for (qsizetype i = m_marks.size() - 1; i >= 0; --i) {
        if (m_marks[i].hits(point, slack))
            return i;
    }
    return -1;
}

int MarkModel::nextNumber() const
{
    // Gaps stay open: 1, 2 and 5 give 6.
    int highest = 0;
    for (const Mark &mark : m_marks) {
        if (mark.kind == Mark::Kind::Number)
            highest = std::max(highest, mark.number);
    }
    return highest + 1;
}

} // namespace kv
