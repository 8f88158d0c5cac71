#pragma once

#include <functional>

// The program's four windows as one set: made hidden in the order Form2, Form1, Form3, Form4,
// so that Form2, the first, is the main window; they live until destroyWindows().
void createWindows();
void destroyWindows();

// The whole run of the program on an existing QApplication: title and icon, the windows,
// Form2 shown, the event loop until Form2 closes, the windows destroyed. `started` runs once
// Form2 is shown, before the loop turns. Returns the exit code, always 0.
int runProgram(const std::function<void()> &started = {});
