#include "capture/Win32GraphicsCapture.h"

namespace kv {

// The method is a Windows Runtime API (Windows.Graphics.Capture with the Direct3D 11 interop
// interfaces). The mingw-w64 10 headers that Debian's cross compiler ships have neither the
// capture namespace nor the Direct3D interop header, and wine 8 does not implement the API, so
// it could neither be built from Debian's packages nor run once here. Declaring its COM
// interfaces by hand, untested, would risk a crash on the systems that have it; until headers
// come with the toolchain the chain goes on to PrintWindow.

QString Win32GraphicsCapture::unavailable() const
{
    return QStringLiteral("нет в этой сборке программы");
}

} // namespace kv
