#pragma once

#include <memory>

// The counting window's own sound: a sine played by the window's own process, as a game plays
// its sound, silent until start().
class WindowTone {
public:
    virtual ~WindowTone() = default;
    // The tone from the next piece of sound the system asks for on; callable from any thread.
    virtual void start() = 0;
};

// Null where this system gives the window no sound.
std::unique_ptr<WindowTone> playTone(int frequency);
