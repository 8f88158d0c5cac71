#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>

// A frame number drawn so that it survives lossy video coding: 16 bits as black or white
// squares in a row along the top, read back from the squares' centres. Shared by the replay
// tests' synthetic pictures and the counting window.
namespace FrameCounter {

inline constexpr int bits = 16;

inline int cell(const QSize &size)
{
    return std::max(4, std::min(size.width() / (bits + 2), 48));
}

inline void draw(QPainter &painter, const QSize &size, int number)
{
    const int side = cell(size);
    painter.fillRect(QRect(QPoint(0, 0), QSize(size.width(), side * 2)), Qt::gray);
    for (int bit = 0; bit < bits; ++bit)
        painter.fillRect(QRect(side * (bit + 1), side / 2, side, side),
                         (number >> bit) & 1 ? Qt::white : Qt::black);
}

inline QImage frame(const QSize &size, int number, QColor background = QColor(30, 60, 90))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    draw(painter, size, number);
    return image;
}

// -1 when the row of squares is not there (a square neither clearly dark nor clearly light).
inline int read(const QImage &image)
{
    const int side = cell(image.size());
    if (image.width() < side * (bits + 2) || image.height() < side * 2)
        return -1;
    int number = 0;
    for (int bit = 0; bit < bits; ++bit) {
        const int level = qGray(image.pixel(side * (bit + 1) + side / 2, side));
        if (level > 170)
            number |= 1 << bit;
        else if (level > 85)
            return -1;
    }
    return number;
}

// Where a picture of `picture` size shows in a clip of `clip` size: scaled to fit, centred.
inline QRect fitted(const QSize &picture, const QSize &clip)
{
    const QSize size = picture.scaled(clip, Qt::KeepAspectRatio);
    return QRect(QPoint((clip.width() - size.width()) / 2, (clip.height() - size.height()) / 2), size);
}

// The number of a picture of `picture` size shown fitted into the frame of a clip; -1 when it
// is not there. The squares are read where the picture's own layout puts them.
inline int readFitted(const QImage &frame, const QSize &picture)
{
    if (frame.size() == picture)
        return read(frame);
    const QRect area = fitted(picture, frame.size());
    return read(frame.copy(area).scaled(picture, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace FrameCounter
