#pragma once

#include <QRect>
#include <QString>

class QFont;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace kv {

// A label at its laid-out place that grows to the right and downwards, never clips, when our
// font's text needs more room than the layout allows.
QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QRect &laidOut);

// A centred label of the laid-out width; only its height gives way to a taller font.
QLabel *makeCentredLabel(QWidget *parent, const QString &text, const QFont &font,
                         const QRect &laidOut);

QFrame *makePanel(QWidget *parent, const QRect &laidOut);

// Enter presses the focused button, as Space does.
QPushButton *makeButton(QWidget *parent, const QString &text, const QRect &laidOut);

} // namespace kv
