#include "base/Win32MetafilePlayer.h"

#include "base/Failure.h"

#include <windows.h>

#include <algorithm>

namespace kv {

namespace {

constexpr int himetricPerInch = 2540;
constexpr int pixelsPerInch = 96;

HENHMETAFILE handleOf(void *metafile)
{
    return static_cast<HENHMETAFILE>(metafile);
}

HENHMETAFILE converted(Win32MetafilePlayer::Kind kind, const QByteArray &metafile, const QSize &pixels)
{
    const auto *bytes = reinterpret_cast<const BYTE *>(metafile.constData());
    const auto size = UINT(metafile.size());
    if (kind == Win32MetafilePlayer::Kind::Enhanced)
        return SetEnhMetaFileBits(size, bytes);
    if (pixels.isEmpty())
        return SetWinMetaFileBits(size, bytes, nullptr, nullptr);
    const METAFILEPICT frame{MM_ANISOTROPIC, LONG(qint64(pixels.width()) * himetricPerInch / pixelsPerInch),
                             LONG(qint64(pixels.height()) * himetricPerInch / pixelsPerInch), nullptr};
    return SetWinMetaFileBits(size, bytes, nullptr, &frame);
}

// A device-independent bitmap selected into a memory device context for GDI to draw on.
class DrawingSurface {
public:
    explicit DrawingSurface(const QSize &pixels) : m_dc(CreateCompatibleDC(nullptr))
    {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), pixels.width(), -pixels.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        if (m_dc)
            m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        if (m_bitmap)
            m_previous = SelectObject(m_dc, m_bitmap);
    }
    ~DrawingSurface()
    {
        if (m_previous)
            SelectObject(m_dc, m_previous);
        if (m_bitmap)
            DeleteObject(m_bitmap);
        if (m_dc)
            DeleteDC(m_dc);
    }
    DrawingSurface(const DrawingSurface &) = delete;
    DrawingSurface &operator=(const DrawingSurface &) = delete;

    bool ready() const { return m_bits != nullptr; }
    const quint32 *pixels() const { return static_cast<const quint32 *>(m_bits); }

    void drawOver(COLORREF background, HENHMETAFILE metafile, const RECT &area)
    {
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(m_dc, &area, brush);
        DeleteObject(brush);
        // A record GDI cannot play fails the call, yet the others are drawn: what is drawn is shown.
        PlayEnhMetaFile(m_dc, metafile, &area);
        GdiFlush();
    }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    void *m_bits = nullptr;
};

} // namespace

Win32MetafilePlayer::Win32MetafilePlayer(Kind kind, const QByteArray &bytes, const QSize &frame)
    : m_metafile(converted(kind, bytes, frame))
{
    if (!m_metafile)
        throw PictureError(QStringLiteral("Metafile is not valid"));
}

Win32MetafilePlayer::~Win32MetafilePlayer()
{
    DeleteEnhMetaFile(handleOf(m_metafile));
}

QSize Win32MetafilePlayer::recordedBounds() const
{
    ENHMETAHEADER header{};
    if (!GetEnhMetaFileHeader(handleOf(m_metafile), sizeof header, &header))
        return {};
    const RECTL &bounds = header.rclBounds;
    if (bounds.right < bounds.left || bounds.bottom < bounds.top)
        return {};
    return QSize(int(qMin<qint64>(qint64(bounds.right) - bounds.left + 1, INT_MAX)),
                 int(qMin<qint64>(qint64(bounds.bottom) - bounds.top + 1, INT_MAX)));
}

// GDI draws no alpha: drawn once over white and once over black, a pixel the drawing covers
// comes out alike on both, one it leaves alone differs by the whole range, and one it blends
// (the edges of smoothed text) by what shows through. Over black a pixel is already the
// drawing's colour times its coverage, the premultiplied form.
bool Win32MetafilePlayer::play(const QSize &pixels, quint32 *out) const
{
    if (pixels.isEmpty())
        return false;
    DrawingSurface surface(pixels);
    if (!surface.ready())
        return false;
    const RECT area{0, 0, pixels.width(), pixels.height()};
    const qsizetype count = qsizetype(pixels.width()) * pixels.height();
    surface.drawOver(RGB(255, 255, 255), handleOf(m_metafile), area);
    std::copy(surface.pixels(), surface.pixels() + count, out);
    surface.drawOver(RGB(0, 0, 0), handleOf(m_metafile), area);
    const quint32 *overBlack = surface.pixels();
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 white = out[i], black = overBlack[i];
        int shown = 0;
        for (int shift = 0; shift < 24; shift += 8)
            shown = std::max(shown, int((white >> shift) & 0xff) - int((black >> shift) & 0xff));
        const quint32 alpha = quint32(255 - std::clamp(shown, 0, 255));
        quint32 pixel = alpha << 24;
        for (int shift = 0; shift < 24; shift += 8)
            pixel |= std::min((black >> shift) & 0xff, alpha) << shift;
        out[i] = pixel;
    }
    return true;
}

} // namespace kv
