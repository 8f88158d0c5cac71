/*
 * Makes child widgets at laid-out rectangles; the parent given to each owns and deletes it. Panels
 * and buttons take their rectangle as it is, while labels may outgrow theirs.
 */
#include "widgets/Controls.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace kv {

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QRect &laidOut)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Asked after setFont(), because the hint is measured in the label's font. A text needing 120
    // x 16 in a place of 100 x 20 gets 120 x 20.
    const QSize needed = label->sizeHint();
    label->setGeometry(laidOut.x(), laidOut.y(), std::max(laidOut.width(), needed.width()),
                       std::max(laidOut.height(), needed.height()));
    return label;
}

QLabel *makeCentredLabel(QWidget *parent, const QString &text, const QFont &font,
                         const QRect &laidOut)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setGeometry(laidOut.x(), laidOut.y(), laidOut.width(),
                       std::max(laidOut.height(), label->sizeHint().height()));
    return label;
}

QFrame *makePanel(QWidget *parent, const QRect &laidOut)
{
    auto *panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setGeometry(laidOut);
    return panel;
}

QPushButton *makeButton(QWidget *parent, const QString &text, const QRect &laidOut)
{
    auto *button = new QPushButton(text, parent);
    // Qt turns this on by itself only for buttons inside a QDialog, so it is set here for a parent
    // of any kind.
    button->setAutoDefault(true);
    button->setGeometry(laidOut);
    return button;
}

} // namespace kv
