#pragma once

#include "picture/LoadBudget.h"

#include <QRect>
#include <QSize>
#include <memory>

class QPainter;
class QString;

namespace kv {

// A picture read from a file, of the kind its extension names.
class Picture {
public:
    virtual ~Picture();

    // Reads the file at path by its extension within the budget; throws kv::Failure subclasses
    // with the message the tester sees. pixels: the device pixels the picture is first drawn
    // into, so that kinds decoded at a reduced size decode once at the size that drawing needs
    // (empty: the screenshot area's size).
    static std::shared_ptr<Picture> load(const QString &path, const LoadBudget &budget = LoadBudget::picker(),
                                         const QSize &pixels = QSize());

    virtual QSize size() const = 0;
    virtual bool drawsUnscaled() const { return false; }
    // Drawn from shapes (icons, metafiles), it leaves transparent what it does not cover, so a
    // copy of its pixels starts transparent rather than white.
    virtual bool leavesTransparent() const { return false; }

    // Fills target, proportions not kept; a picture that draws unscaled sits at the top-left
    // of target at its own size.
    virtual void draw(QPainter &painter, const QRect &target) const = 0;

    // As draw, with only what is held already: a picture that would read its file again for a
    // larger drawing stretches its smaller copy instead, so that a window that must not wait
    // for a decoder can draw it at any time.
    virtual void drawHeld(QPainter &painter, const QRect &target) const { draw(painter, target); }

protected:
    Picture() = default;
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
};

} // namespace kv
