#include "report/StagedBytes.h"

#include "report/ScreenshotPlacement.h"

#include <thread>
#include <utility>

namespace kv {

namespace {
constexpr qsizetype piece = 1 << 20;
}

// Shared by the owner and the writing thread, so that either may be the last to let go.
struct StagedBytes::Write {
    Write(std::shared_ptr<const HeldFolder> into, Source from)
        : folder(std::move(into)), source(std::move(from)), file(folder->fd())
    {
    }

    // In pieces, each sent on to the disk as it is written, so that the flush at the end finds
    // little left to do.
    void run()
    {
        try {
            bytes = source();
        } catch (...) {
            madeNot = std::current_exception();
            return;
        }
        source = nullptr;
        if ((error = file.create()) != 0)
            return;
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            const qsizetype n = qMin(piece, bytes.size() - at);
            if ((error = file.file().writeAllAt(bytes.constData() + at, n, at)) != 0)
                return;
            file.file().startWriteBack(at, n);
        }
        error = file.file().sync();
    }

    const std::shared_ptr<const HeldFolder> folder;
    Source source;
    QByteArray bytes;
    std::exception_ptr madeNot;
    NewFile file;
    // The errno of the write, or 0; then the file holds the bytes, flushed.
    int error = 0;
};

StagedBytes::StagedBytes(std::shared_ptr<const HeldFolder> folder, Source bytes)
    : m_write(std::make_shared<Write>(std::move(folder), std::move(bytes)))
{
    auto done = std::make_shared<std::promise<void>>();
    m_written = done->get_future().share();
    std::thread([write = m_write, done] {
        write->run();
        done->set_value();
    }).detach();
}

StagedBytes::~StagedBytes() = default;

const std::shared_ptr<const HeldFolder> &StagedBytes::folder() const
{
    return m_write->folder;
}

QString StagedBytes::place(const QString &name, const std::function<void()> &verdict)
{
    m_written.wait();
    Write &write = *m_write;
    try {
        if (write.madeNot)
            std::rethrow_exception(write.madeNot);
        verdict();
    } catch (...) {
        write.file.discard();
        m_spent = true;
        throw;
    }
    // A file that could not be written is written again the plain way, which tells why it fails.
    if (m_spent || write.error != 0)
        return ScreenshotPlacement::placeBytes(*write.folder, name, write.bytes);
    m_spent = true;
    return ScreenshotPlacement::placeWritten(*write.folder, name, write.file, write.bytes.size());
}

} // namespace kv
