#pragma once

#include "capture/GlobalShortcut.h"

namespace kv {

// Where the program grabs no key outside its windows: nothing is taken and nothing is said,
// and the key works in the program's own windows through their shortcut.
class NoGlobalShortcut : public GlobalShortcut {
    Q_OBJECT
public:
    using GlobalShortcut::GlobalShortcut;

    QString grab(QKeyCombination) override { return {}; }
    void release() override {}
    bool isGrabbed() const override { return false; }
};

} // namespace kv
