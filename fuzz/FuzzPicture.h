#pragma once

#include "base/Failure.h"
#include "picture/Picture.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

// Loads the input as the picture kind and draws it small and large, as the screenshot area
// and the preview window do. Refusals (kv::Failure) are expected; anything else is a find.
template <class Kind>
int fuzzPicture(const std::uint8_t *data, std::size_t size)
{
    try {
        const Kind picture(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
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
