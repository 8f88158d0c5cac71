#include "report/StagedBytes.h"

#include "report/ScreenshotPlacement.h"

#include <utility>

namespace kv {

namespace {
constexpr qsizetype piece = 1 << 20;
}

StagedBytes::StagedBytes(std::shared_ptr<const HeldFolder> folder, QByteArray bytes)
    : m_folder(std::move(folder)), m_bytes(std::move(bytes)), m_file(m_folder->fd())
{
    m_writer = std::thread([this] { write(); });
}

StagedBytes::~StagedBytes()
{
    if (m_writer.joinable())
        m_writer.join();
}

// In pieces, each sent on to the disk as it is written, so that the flush at the end finds
// little left to do.
void StagedBytes::write()
{
    if ((m_error = m_file.create()) != 0)
        return;
    for (qsizetype at = 0; at < m_bytes.size(); at += piece) {
        const qsizetype n = qMin(piece, m_bytes.size() - at);
        if ((m_error = m_file.file().writeAllAt(m_bytes.constData() + at, n, at)) != 0)
            return;
        m_file.file().startWriteBack(at, n);
    }
    m_error = m_file.file().sync();
}

QString StagedBytes::place(const QString &name, const std::function<void()> &verdict)
{
    if (m_writer.joinable())
        m_writer.join();
    try {
        verdict();
    } catch (...) {
        m_file.discard();
        m_spent = true;
        throw;
    }
    // A file that could not be written is written again the plain way, which tells why it fails.
    if (m_spent || m_error != 0)
        return ScreenshotPlacement::placeBytes(*m_folder, name, m_bytes);
    m_spent = true;
    return ScreenshotPlacement::placeWritten(*m_folder, name, m_file, m_bytes.size());
}

} // namespace kv
