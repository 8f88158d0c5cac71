#pragma once

#include <QByteArray>
#include <QImage>

#include <future>

namespace kv {

// A picture's PNG bytes, encoded on Qt's global thread pool from the moment this is made, so
// that whoever needs them later waits only for what is left of the work.
class PngEncoding {
public:
    explicit PngEncoding(const QImage &image);
    // Bytes that are there already: finished from the start.
    explicit PngEncoding(QByteArray bytes);

    bool isFinished() const;
    // Waits for the encoding when it is still running. Throws the Failure it ended with.
    QByteArray bytes() const;

private:
    std::shared_future<QByteArray> m_bytes;
};

} // namespace kv
