/*
 * Makes file names fit a limit counted in UTF-8 bytes although the text is held as UTF-16.
 * derivedName() cleans and shortens a stem through plainPart() and cut(), then adds its tail;
 * numberedName() uses cut() alone and replaces no characters.
 */
#include "report/FileNames.h"

namespace kv::FileNames {

namespace {

qsizetype utf8Bytes(const QString &text)
{
    return text.toUtf8().size();
}

} // namespace

QString cut(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        // A lone surrogate counts as 3 bytes, the size of the replacement character toUtf8()
        // writes for it. With a limit of 4, "aя€" uses 1 + 2 bytes and is cut before the 3-byte
        // sign.
        const qsizetype size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (bytes + size > maxBytes)
            return text.left(i);
        bytes += size;
        if (pair)
            ++i;
    }
    return text;
}

QString plainPart(const QString &text, qsizetype maxBytes)
{
    QString part = text;
    for (QChar &c : part)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = u'_';
    return cut(part, maxBytes);
}

QString derivedName(const QString &stem, const QString &tail)
{
    // The tail is added as it is, uncleaned. With ".zip" the stem may take 255 - 7 - 4 = 244
    // bytes.
    return plainPart(stem, longestNameBytes - numberingBytes - utf8Bytes(tail)) + tail;
}

QString numberedName(const QString &name, int n)
{
    const QString number = QStringLiteral(" (%1)").arg(n);
    // A dot in first place starts no extension: ".notes" becomes ".notes (2)".
    const qsizetype dot = name.lastIndexOf(u'.');
    QString stem = dot > 0 ? name.left(dot) : name;
    QString extension = dot > 0 ? name.mid(dot) : QString();
    qsizetype room = longestNameBytes - utf8Bytes(number) - utf8Bytes(extension);
    // An "extension" that leaves no stem is no extension: the number goes at the end.
    if (room < 1) {
        stem = name;
        extension.clear();
        room = longestNameBytes - utf8Bytes(number);
    }
    return cut(stem, room) + number + extension;
}

} // namespace kv::FileNames
