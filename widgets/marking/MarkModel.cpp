#include "widgets/marking/MarkModel.h"

#include <algorithm>
#include <utility>

namespace kv {

void MarkModel::change(QList<Mark> marks)
{
    m_undo.append(std::exchange(m_marks, std::move(marks)));
    m_redo.clear();
}

void MarkModel::add(Mark mark)
{
    QList<Mark> marks = m_marks;
    marks.append(std::move(mark));
    change(std::move(marks));
}

void MarkModel::replace(qsizetype index, Mark mark)
{
    if (index < 0 || index >= m_marks.size() || m_marks[index] == mark)
        return;
    QList<Mark> marks = m_marks;
    marks[index] = std::move(mark);
    change(std::move(marks));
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
    QList<Mark> marks = m_marks;
    marks.removeAt(index);
    change(std::move(marks));
}

void MarkModel::undo()
{
    if (m_undo.isEmpty())
        return;
    m_redo.append(std::exchange(m_marks, m_undo.takeLast()));
}

void MarkModel::redo()
{
    if (m_redo.isEmpty())
        return;
    m_undo.append(std::exchange(m_marks, m_redo.takeLast()));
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
    int highest = 0;
    for (const Mark &mark : m_marks) {
        if (mark.kind == Mark::Kind::Number)
            highest = std::max(highest, mark.number);
    }
    return highest + 1;
}

} // namespace kv
