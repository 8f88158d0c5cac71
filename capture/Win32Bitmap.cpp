/*
 * Holds a 32-bit GDI bitmap selected into a memory device context, so that what is drawn there can
 * be copied out as a QImage.
 */
#include "capture/Win32Bitmap.h"

#include <cstring>

namespace kv {

Win32Bitmap::Win32Bitmap(int width, int height) : m_width(width), m_height(height)
{
    if (width <= 0 || height <= 0)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first, the order QImage uses.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    m_dc = CreateCompatibleDC(nullptr);
    if (!m_dc)
        return;
    void *bits = nullptr;
    m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!m_bitmap)
        return;
    m_previous = SelectObject(m_dc, m_bitmap);
    m_bits = bits;
}

Win32Bitmap::~Win32Bitmap()
{
    // GDI does not delete a bitmap that is still selected, so the former object goes back first.
    if (m_previous)
        SelectObject(m_dc, m_previous);
    if (m_bitmap)
        DeleteObject(m_bitmap);
    if (m_dc)
        DeleteDC(m_dc);
}

QImage Win32Bitmap::image() const
{
    if (!m_bits)
        return {};
    // GDI may batch drawing; the flush completes it before the bits are read.
    GdiFlush();
    QImage picture(m_width, m_height, QImage::Format_RGB32);
    const auto *source = static_cast<const uchar *>(m_bits);
    // At 4 bytes a pixel the rows need no padding: width 3 gives 12 bytes.
    const qsizetype row = qsizetype(m_width) * 4;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(picture.scanLine(y), source + y * row, size_t(row));
    return picture;
}

} // namespace kv
