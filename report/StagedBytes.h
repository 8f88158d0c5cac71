#pragma once

#include "base/HeldFolder.h"
#include "base/NewFile.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <future>
#include <memory>

namespace kv {

// Picture bytes that are to be the bug's file as they are (PNG bytes pasted or dropped), written
// into the report's folder under no name on a thread of their own from the moment they are
// there, and flushed, while whatever decides whether they may be kept still runs. place() then
// only names the file, so Next waits for neither the write nor the flush. Bytes refused by then
// never get a name, and a kill leaves nothing of them behind.
class StagedBytes {
public:
    // Gives the bytes, on the writing thread; throws Failure when they cannot be had.
    using Source = std::function<QByteArray()>;

    StagedBytes(std::shared_ptr<const HeldFolder> folder, Source bytes);
    // Waits for nothing: a write still running ends on its own, and its file, never named,
    // goes with it.
    ~StagedBytes();
    StagedBytes(const StagedBytes &) = delete;
    StagedBytes &operator=(const StagedBytes &) = delete;

    const std::shared_ptr<const HeldFolder> &folder() const;

    // Waits for the write, then for `verdict`, which throws to refuse the bytes: nothing is
    // named then and the written file goes. Otherwise the file takes `name` or the first free
    // variant of it, as ScreenshotPlacement::placeBytes() says, which a later call (a Next
    // tried again) goes through. Returns the name used. Throws FileCreateError, FolderGoneError,
    // the failure of the bytes' making, or what `verdict` throws.
    QString place(const QString &name, const std::function<void()> &verdict);

private:
    struct Write;

    std::shared_ptr<Write> m_write;
    std::shared_future<void> m_written;
    // The file has been named or discarded.
    bool m_spent = false;
};

} // namespace kv
