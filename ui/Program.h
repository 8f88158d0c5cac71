#pragma once

// How a bug travels from the windows to the report.
//
// app/main.cpp reads the command line and calls runProgram(), which makes the start window
// (ui/Unit2) and runs the event loop; the other three (ui/Unit1 bug entry window, ui/Unit3
// spare, ui/Unit4 help) are made when the start window first needs them. Every button handler
// is connected through kv::guarded (widgets/Guard.h), the one place where a failure becomes the
// error box.
//
// 1. Start window, "Создать баг-лист" (TForm2::Button3Click): kv::ReportBlocks::header() turns
//    the four fields into Windows-1251 bytes (report/), kv::ReportFile::writeHeader() lands
//    them as index.html in the report folder, held open since start-up (base/HeldFolder),
//    under the folder lock, by temporary file and rename, keeping the previous list as
//    index-<its number>.html (report/KeptList, base/AtomicFile). Then
//    Form1->startList() gives the bug entry window the report and the list's number, and Form1
//    is shown modally.
// 2. Bug entry window, "Выбрать скриншот", a drop or a paste (ui/Unit1_Picker.cpp):
//    kv::Picture::load() reads the file by its extension (picture/), kv::TImage shows it, and
//    `shotpath` keeps its path; a pasted picture is kept in memory and its PNG encoded on the
//    thread pool at once (kv::PngEncoding). The capture key, grabbed while the list is open, or
//    `kvetchpad --capture` on the session bus (ui/Unit1_Capture.cpp, capture/) takes the game's
//    window or the screen the same way as a pasted picture.
// 3. "Следующий баг" / "Закончить" (ui/Unit1_Report.cpp): kv::ScreenshotPlacement puts the
//    screenshot beside the report, kv::ReportBlocks::bug() (and closing() with the counters)
//    compose the block, kv::ReportFile::append() adds it atomically. Only then does the
//    window change: a failed save leaves the bug on screen for another try.
// 4. After the modal showing, the start window asks Form1->listFinished() and shows its
//    completion panel. The bug entry window knows nothing of the start window.

#include "base/HeldFolder.h"

#include <functional>
#include <memory>

// The program's four windows as one set, with everything in them: made hidden in the order
// Form2, Form1, Form3, Form4, so that Form2, the first, is the main window; they live until
// destroyWindows().
void createWindows();
void destroyWindows();

// Form1, Form3 and Form4 once Form2 exists; does nothing when they are already made. The program
// makes them when the start window first needs one (Create, its question mark), so that
// starting up builds and measures only the start window (Form2's completion panel fills itself
// when first shown).
void createLaterWindows();

// The whole run of the program on an existing QApplication: title and icon, Form2 made and
// shown, the event loop until Form2 closes, the windows destroyed. `started` runs once
// Form2 is shown, before the loop turns. `reportFolder` is where every list of the run is
// written; without one, the current folder at the moment of each Create. Returns the exit
// code, always 0.
int runProgram(const std::function<void()> &started = {},
               std::shared_ptr<const kv::HeldFolder> reportFolder = {});

// `kvetchpad --tracker`: the "Трекер" window alone, on an existing QApplication, until it closes.
// Returns the exit code, always 0.
int runTrackerWindow();
