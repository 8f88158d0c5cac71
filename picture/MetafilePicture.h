#pragma once

#include "picture/LoadBudget.h"
#include "picture/Picture.h"

#include <QByteArray>
#include <QImage>
#include <memory>

class QSvgRenderer;

namespace kv {

// A Windows metafile or enhanced metafile, under either extension, converted to SVG at load
// and drawn by Qt Svg.
class MetafilePicture final : public Picture {
public:
    explicit MetafilePicture(const QByteArray &data, const LoadBudget &budget = LoadBudget::picker());
    ~MetafilePicture() override;

    QSize size() const override { return m_size; }
    bool leavesTransparent() const override { return true; }
    void draw(QPainter &painter, const QRect &target) const override;

private:
    std::unique_ptr<QSvgRenderer> m_renderer;
    QSize m_size;
    mutable QImage m_rendered;
};

} // namespace kv
