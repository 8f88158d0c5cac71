#pragma once

#include "capture/CaptureMethod.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

// The methods of reading a window tried in their order of preference: the first picture that is
// not all black is the screenshot. A black picture is what a method gives for a window it cannot
// see into, so the next method is tried rather than the black saved; where every method gives
// black or nothing, the tester is told why and the bug keeps the screenshot it had.
class CaptureChain {
public:
    // What is read, as the tester's notice names it: the game's window, or the screen under the
    // pointer when the focus is in the program (where a black picture is no full-screen game's).
    enum class Subject { GameWindow, Screen };

    explicit CaptureChain(std::vector<std::unique_ptr<CaptureMethod>> methods, Subject subject = Subject::GameWindow);

    struct Outcome {
        // Null when no method gave a picture.
        QImage image;
        // The method that gave it.
        QString method;
        // The notice for the tester when there is no picture.
        QString failure;
        // What each method tried did, in order: "PrintWindow: картинка одного цвета".
        QStringList tried;
    };
    Outcome capture();

private:
    std::vector<std::unique_ptr<CaptureMethod>> m_methods;
    Subject m_subject;
};

} // namespace kv
