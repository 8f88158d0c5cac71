#pragma once

#include <QImage>

#include <cmath>
#include <vector>

// The game screenshot of the picture benchmarks: a shaded scene with sensor-like noise and flat
// panels of an interface on top, the same on every run.

// A cheap deterministic noise source.
struct Noise {
    quint32 state = 12345;
    int next(int range)
    {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % quint32(range)) - range / 2;
    }
};

inline int clampByte(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Smooth shading, some texture and sensor-like noise: compresses like a photograph.
inline void photoRow(int y, int width, int height, Noise &noise, unsigned char *rgb)
{
    for (int x = 0; x < width; ++x) {
        const double fx = double(x) / width, fy = double(y) / height;
        const int texture = int(20 * std::sin(x * 0.05) * std::cos(y * 0.03) + 12 * std::sin((x + y) * 0.011));
        rgb[3 * x] = uchar(clampByte(int(200 * fx + 40 * fy) + texture + noise.next(16)));
        rgb[3 * x + 1] = uchar(clampByte(int(150 * fy + 60 * (1 - fx)) + texture + noise.next(16)));
        rgb[3 * x + 2] = uchar(clampByte(int(120 + 100 * std::sin(fx * 3 + fy * 2)) - texture + noise.next(16)));
    }
}

// A row of the photo with the interface's panels over it.
inline void screenRow(int y, int width, int height, Noise &noise, unsigned char *rgb)
{
    photoRow(y, width, height, noise, rgb);
    for (int x = 0; x < width; ++x) {
        const bool panel = (y > 1900 && x > 200 && x < 3640) || (x < 400 && y < 300) || ((x / 64 + y / 48) % 17 == 0);
        if (panel) {
            rgb[3 * x] = 30;
            rgb[3 * x + 1] = uchar(40 + (y / 200) * 10);
            rgb[3 * x + 2] = 60;
        }
    }
}

inline QImage screenFrame(int width = 3840, int height = 2160)
{
    QImage image(width, height, QImage::Format_RGB888);
    Noise noise;
    for (int y = 0; y < height; ++y)
        screenRow(y, width, height, noise, image.scanLine(y));
    return image.convertToFormat(QImage::Format_RGB32);
}
