#include "picture/PngEncoding.h"

#include "picture/PngEncoder.h"

#include <QThreadPool>

#include <chrono>
#include <exception>
#include <memory>

namespace kv {

PngEncoding::PngEncoding(const QImage &image)
{
    auto promise = std::make_shared<std::promise<QByteArray>>();
    m_bytes = promise->get_future().share();
    // The task keeps its own reference to the pixels and the promise, so it may outlive this.
    QThreadPool::globalInstance()->start([promise, image] {
        try {
            promise->set_value(PngEncoder::encode(image));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
}

PngEncoding::PngEncoding(QByteArray bytes)
{
    std::promise<QByteArray> promise;
    m_bytes = promise.get_future().share();
    promise.set_value(std::move(bytes));
}

bool PngEncoding::isFinished() const
{
    return m_bytes.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

QByteArray PngEncoding::bytes() const
{
    return m_bytes.get();
}

} // namespace kv
