#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

namespace kv {

// A metafile as GDI, the system's own renderer, holds it: an enhanced metafile either way, a
// Windows metafile being converted at once. Only the Windows build has it; the picture layer
// checks a file's records before it comes here, since GDI trusts what a file states. GDI draws a
// whole metafile in one call that nothing stops, so what bounds its time is the record count and
// the size checked before.
class Win32MetafilePlayer {
public:
    enum class Kind { Enhanced, Windows };

    // `bytes` is the enhanced metafile, or the Windows metafile without its placeable header,
    // framed at `frame` pixels (at 96 per inch; empty: as GDI finds it). Throws PictureError
    // "Metafile is not valid" when GDI refuses it.
    Win32MetafilePlayer(Kind kind, const QByteArray &bytes, const QSize &frame);
    ~Win32MetafilePlayer();
    Win32MetafilePlayer(const Win32MetafilePlayer &) = delete;
    Win32MetafilePlayer &operator=(const Win32MetafilePlayer &) = delete;

    // The bounds GDI recorded while converting, in pixels: the size of a Windows metafile that
    // states none.
    QSize recordedBounds() const;

    // The metafile drawn over `pixels` into `into` (premultiplied ARGB, 32 bits a pixel, rows of
    // `pixels.width()`), transparent where it draws nothing; false when GDI has no bitmap for it.
    bool play(const QSize &pixels, quint32 *into) const;

private:
    void *m_metafile = nullptr;
};

} // namespace kv
