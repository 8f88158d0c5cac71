#pragma once

// What the page and the pictures beside it hold, for tests that save bugs with screenshots.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstring>

// The file's bytes; "<unreadable>" for a file that cannot be read, so that a comparison fails
// with a word instead of an empty page.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The image sources of `page`, in order.
inline QStringList imageSources(const QByteArray &page)
{
    QStringList sources;
    const QRegularExpression img(QStringLiteral("<img src=\"([^\"]*)\">"));
    for (const QRegularExpressionMatch &m : img.globalMatch(QString::fromLatin1(page)))
        sources << m.captured(1);
    return sources;
}

// The image sources of the page in the current folder, in order.
inline QStringList imageSources()
{
    return imageSources(fileBytes(QStringLiteral("index.html")));
}

// Pixel by pixel: the files' colour-space chunks differ, which QImage's comparison counts.
inline bool samePixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return false;
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), std::size_t(x.width()) * 4) != 0)
            return false;
    return true;
}
