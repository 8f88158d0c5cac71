#pragma once

#include <thread>

namespace kv {

// Makes the fonts the windows are laid out for ready around the making of the QApplication:
// made before it, ready() after it and before the first window.
//
// On Linux fontconfig reads its configuration on another thread meanwhile. The first font the
// program asks for makes fontconfig parse several dozen XML files: about a third of the work
// before the start window can be drawn. Nothing of Qt may touch fonts before the QApplication
// exists, and making it mostly waits for the display and loads plugins, so the parsing runs
// beside it.
//
// On Windows the Liberation Sans of the program's folder is added to the program's fonts: the
// windows' own faces are missing from some Windows systems and from wine, and Liberation Sans
// has their metrics, so the windows are laid out as on Linux.
class ProgramFonts {
public:
    ProgramFonts();
    ~ProgramFonts();
    ProgramFonts(const ProgramFonts &) = delete;
    ProgramFonts &operator=(const ProgramFonts &) = delete;

    void ready();

private:
    std::thread m_warmUp;
};

} // namespace kv
