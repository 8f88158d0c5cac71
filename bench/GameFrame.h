#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

// A frame such as a tester captures from a game: sky and ground gradients, shapes, a HUD of
// text and a noisy ground texture, so that it compresses neither like a flat desktop nor like
// pure noise.
inline QImage gameFrame(int width = 3840, int height = 2160)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height / 2);
    sky.setColorAt(0, QColor(40, 80, 160));
    sky.setColorAt(1, QColor(180, 200, 230));
    painter.fillRect(0, 0, width, height / 2, sky);
    QLinearGradient ground(0, height / 2, 0, height);
    ground.setColorAt(0, QColor(60, 120, 40));
    ground.setColorAt(1, QColor(30, 60, 20));
    painter.fillRect(0, height / 2, width, height - height / 2, ground);
    QRandomGenerator random(7);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 400; ++i) {
        painter.setBrush(QColor(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256))));
        painter.drawEllipse(QPointF(random.bounded(width), random.bounded(height)),
                            random.bounded(10, 200), random.bounded(10, 120));
    }
    painter.setFont(QFont(QStringLiteral("Liberation Sans"), 40));
    painter.setPen(Qt::white);
    for (int line = 0; line < 20; ++line)
        painter.drawText(40, 80 + line * 60, QStringLiteral("HP 100  Ammo 35/120  Score %1").arg(line * 1234));
    painter.end();
    for (int y = height / 2; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(random.bounded(24)) - 12;
            row[x] = qRgb(qBound(0, qRed(row[x]) + n, 255), qBound(0, qGreen(row[x]) + n, 255),
                          qBound(0, qBlue(row[x]) + n, 255));
        }
    }
    return image;
}
