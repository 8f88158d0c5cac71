#pragma once

#include <QString>

namespace kv {

// The title of the program: every main window caption, the taskbar button, the error box.
inline const QString applicationTitle = QStringLiteral("Kvetchpad v1.0");

// Title, icon and Russian Qt texts of the running QApplication, before any window is made.
void setUpApplication();

} // namespace kv
