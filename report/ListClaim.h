#pragma once

#include "base/FolderLock.h"
#include "base/HeldFolder.h"

#include <memory>

namespace kv {

// One list per report folder at a time: the program that creates or continues a list holds the
// folder's lock from then until the list ends, so another program's Create there fails as a
// file held by another program does. Being a kernel lock, it goes with the program that dies.
// The holder's own steps run under it.
class ListClaim {
public:
    // Takes the folder for a list without waiting: a list is held until its window closes, so
    // waiting cannot help, and the tester hears of it at once. Throws InOutError (sharing
    // violation) when another program holds it, or for the errno of opening the folder.
    static std::shared_ptr<ListClaim> take(const HeldFolder &folder);

    // Whether another program holds the folder for a list (or for a step) at this moment.
    static bool heldElsewhere(const HeldFolder &folder);

    // The list has ended; the folder is free for other programs.
    void release();
    bool isHeld() const { return m_held; }

private:
    FolderLock m_lock;
    bool m_held = false;
};

} // namespace kv
