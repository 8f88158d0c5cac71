#pragma once

#include <thread>

namespace kv {

// Reads fontconfig's configuration on another thread from construction until wait().
//
// The first font the program asks for makes fontconfig parse its configuration, several dozen
// XML files: about a third of the work before the start window can be drawn. Nothing of Qt may
// touch fonts before the QApplication exists, and making it mostly waits for the display and
// loads plugins, so the parsing runs beside it; wait() must come before the first window.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp &) = delete;
    FontConfigWarmUp &operator=(const FontConfigWarmUp &) = delete;

    void wait();

private:
    std::thread m_thread;
};

} // namespace kv
