#pragma once

#include <QImage>

#include <windows.h>

namespace kv {

// A 32-bit top-down DIB selected into a memory device context, which GDI draws or copies a
// window into; it starts all black, so a method that drew nothing gives a black picture.
class Win32Bitmap {
public:
    Win32Bitmap(int width, int height);
    ~Win32Bitmap();
    Win32Bitmap(const Win32Bitmap &) = delete;
    Win32Bitmap &operator=(const Win32Bitmap &) = delete;

    bool isValid() const { return m_bits != nullptr; }
    HDC dc() const { return m_dc; }
    // What was drawn, as an opaque picture (GDI leaves the alpha byte undefined).
    QImage image() const;

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    void *m_bits = nullptr;
};

} // namespace kv
