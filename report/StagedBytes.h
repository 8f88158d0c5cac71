#pragma once

#include "base/HeldFolder.h"
#include "base/NewFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace kv {

// Picture bytes that are to be the bug's file as they are (PNG bytes pasted or dropped), written
// into the report's folder under no name on a thread of their own from the moment they come,
// and flushed, while whatever decides whether they may be kept still runs. place() then only
// names the file, so Next waits for neither the write nor the flush. Bytes refused by then
// never get a name, and a kill leaves nothing of them behind.
class StagedBytes {
public:
    StagedBytes(std::shared_ptr<const HeldFolder> folder, QByteArray bytes);
    // Waits for the write; a file that got no name goes.
    ~StagedBytes();
    StagedBytes(const StagedBytes &) = delete;
    StagedBytes &operator=(const StagedBytes &) = delete;

    const std::shared_ptr<const HeldFolder> &folder() const { return m_folder; }
    const QByteArray &bytes() const { return m_bytes; }

    // Waits for the write, then for `verdict`, which throws to refuse the bytes: nothing is
    // named then and the written file goes. Otherwise the file takes `name` or the first free
    // variant of it, as ScreenshotPlacement::placeBytes() says, which a later call (a Next
    // tried again) goes through. Returns the name used. Throws FileCreateError, FolderGoneError
    // or what `verdict` throws.
    QString place(const QString &name, const std::function<void()> &verdict);

private:
    void write();

    const std::shared_ptr<const HeldFolder> m_folder;
    const QByteArray m_bytes;
    NewFile m_file;
    // The errno of the write, or 0; then the file holds the bytes, flushed.
    int m_error = 0;
    // The file has been named or discarded.
    bool m_spent = false;
    std::thread m_writer;
};

} // namespace kv
