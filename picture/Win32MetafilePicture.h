#pragma once

#include "picture/LoadBudget.h"
#include "picture/Picture.h"

#include <QByteArray>
#include <QImage>
#include <memory>

namespace kv {

class Win32MetafilePlayer;

// A Windows metafile or enhanced metafile, under either extension, checked at load and drawn
// by GDI at the size it is shown.
class Win32MetafilePicture final : public Picture {
public:
    explicit Win32MetafilePicture(const QByteArray &data, const LoadBudget &budget = LoadBudget::picker());
    ~Win32MetafilePicture() override;

    QSize size() const override { return m_size; }
    bool leavesTransparent() const override { return true; }
    void draw(QPainter &painter, const QRect &target) const override;

private:
    std::unique_ptr<Win32MetafilePlayer> m_player;
    QSize m_size;
    mutable QImage m_rendered;
};

} // namespace kv
