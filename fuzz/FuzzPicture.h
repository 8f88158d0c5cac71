#pragma once

#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "picture/Picture.h"
#include "picture/PictureFile.h"
#include "picture/PictureLimits.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sys/mman.h>
#include <type_traits>

// The input as a file in memory, which the loaders read as they read a picture file.
inline kv::PictureFile memoryFile(const std::uint8_t *data, std::size_t size)
{
    kv::FileDescriptor file(memfd_create("fuzz-input", MFD_CLOEXEC));
    if (!file.isOpen() || file.writeAll(reinterpret_cast<const char *>(data), qsizetype(size)) != 0)
        std::abort();
    return kv::PictureFile::adopt(std::move(file), kv::PictureLimits::maxFileBytes);
}

// The kinds that take their input whole get it read from the file, as loading does.
template <class Kind>
std::unique_ptr<Kind> makePicture(kv::PictureFile file)
{
    if constexpr (std::is_constructible_v<Kind, const QByteArray &>)
        return std::make_unique<Kind>(file.readAll(kv::PictureLimits::maxHeldFileBytes));
    else
        return std::make_unique<Kind>(std::move(file));
}

// Loads the input as the picture kind and draws it small and large, as the screenshot area
// and the preview window do. Refusals (kv::Failure) are expected; anything else is a find.
template <class Kind>
int fuzzPicture(const std::uint8_t *data, std::size_t size)
{
    try {
        const std::unique_ptr<Kind> made = makePicture<Kind>(memoryFile(data, size));
        const Kind &picture = *made;
        QImage canvas(64, 48, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        picture.draw(painter, QRect(0, 0, 64, 48));
        picture.draw(painter, QRect(0, 0, 600, 500));
        (void)picture.size();
    } catch (const kv::Failure &) {
    }
    return 0;
}

// Metafiles draw text through Qt's fonts, which need the application object.
inline int fuzzInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication application(*argc, *argv);
    return 0;
}
