#include "widgets/CoveringPanel.h"

#include <QPushButton>

#include <utility>

namespace kv {

CoveringPanel::CoveringPanel(QWidget *parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // It has to hide everything beneath it.
    setAutoFillBackground(true);
}

void CoveringPanel::setDefaultButton(QPushButton *button)
{
    m_defaultButton = button;
}

void CoveringPanel::setContentsMaker(std::function<void()> make)
{
    m_makeContents = std::move(make);
}

void CoveringPanel::makeContents()
{
    // Taken first, so that a maker that shows the panel does not run again.
    const std::function<void()> make = std::exchange(m_makeContents, nullptr);
    if (make)
        make();
}

void CoveringPanel::setVisible(bool visible)
{
    if (visible)
        makeContents();
    // Only an explicit change counts, not the window itself being shown or hidden.
    const bool wasCovering = !isHidden();
    if (visible && !wasCovering)
        cover();
    QFrame::setVisible(visible);
    if (!visible && wasCovering)
        uncover();
    if (visible && m_defaultButton) {
        m_defaultButton->setDefault(true);
        m_defaultButton->setFocus(Qt::OtherFocusReason);
    }
}

// Disabled before the panel shows, so the focus never rests on a covered control.
void CoveringPanel::cover()
{
    raise();
    QWidget *window = parentWidget();
    if (window == nullptr)
        return;
    for (QObject *child : window->children()) {
        auto *control = qobject_cast<QWidget *>(child);
        if (control == nullptr || control == this || control->isWindow()
            || !geometry().intersects(control->geometry()) || !control->isEnabled())
            continue;
        control->setEnabled(false);
        m_covered << control;
    }
}

void CoveringPanel::uncover()
{
    for (const QPointer<QWidget> &control : std::as_const(m_covered))
        if (control)
            control->setEnabled(true);
    m_covered.clear();
}

} // namespace kv
