#pragma once

#include <QImage>
#include <QSize>

namespace kv {

struct CheckedMetafile;

// A checked metafile as GDI holds it, an enhanced metafile either way: a Windows metafile is
// converted at once, framed at the checked size. GDI draws a whole metafile in one call that
// nothing stops, so what bounds its time is the record count and the size checked before.
class Win32MetafilePlayer {
public:
    // Throws PictureError "Metafile is not valid" when GDI refuses it.
    explicit Win32MetafilePlayer(const CheckedMetafile &metafile);
    ~Win32MetafilePlayer();
    Win32MetafilePlayer(const Win32MetafilePlayer &) = delete;
    Win32MetafilePlayer &operator=(const Win32MetafilePlayer &) = delete;

    // The bounds GDI recorded while converting, in pixels: the size of a Windows metafile that
    // states none.
    QSize recordedBounds() const;

    // The metafile drawn over `pixels`, transparent where it draws nothing; null when the
    // bitmap cannot be had.
    QImage play(const QSize &pixels) const;

private:
    void *m_metafile = nullptr;
};

} // namespace kv
