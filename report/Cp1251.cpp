/*
 * Converts text to Windows-1251 bytes and back. Both directions rest on one table of the upper 128
 * bytes: decoding indexes it by byte, and encoding searches a copy sorted by character at compile
 * time. The two are not full inverses, since numeric references written by toCp1251() stay
 * references when fromCp1251() reads them.
 */
#include "report/Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace kv {

namespace {

// Marks the table slot without a character. U+0000 itself is ASCII and never looked up there.
constexpr char16_t undefined = 0;
constexpr uchar undefinedByte = 0x98;

// Bytes 0x80–0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> upperHalf = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021', // 80
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F', // 88
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014', // 90
    undefined, u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F', // 98
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7', // A0
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407', // A8
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7', // B0
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457', // B8
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417', // C0
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F', // C8
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427', // D0
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F', // D8
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437', // E0
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F', // E8
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447', // F0
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F', // F8
};

struct ByteOf {
    char16_t character;
    uchar byte;
};

// The upper half sorted by character, for encoding; the undefined byte has no entry.
constexpr std::array<ByteOf, 127> byCharacter = [] {
    // The 127 entries are the 128 slots less the undefined one; one entry too many would fail to
    // compile.
    std::array<ByteOf, 127> out{};
    size_t n = 0;
    for (size_t i = 0; i < upperHalf.size(); ++i) {
        if (upperHalf[i] != undefined)
            out[n++] = {upperHalf[i], uchar(0x80 + i)};
    }
    std::sort(out.begin(), out.end(), [](ByteOf a, ByteOf b) { return a.character < b.character; });
    return out;
}();

constexpr char32_t firstLanguageTag = 0xE0000;
constexpr char32_t lastLanguageTag = 0xE007F;

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Zero where the code page has no byte for the character.
uchar byteFor(char32_t cp)
{
    // The 64 letters from U+0410 to U+044F lie in one run from 0xC0, so they need no search:
    // U+0416 gives 0xC6.
    if (cp >= 0x0410 && cp <= 0x044F)
        return uchar(0xC0 + (cp - 0x0410));
    if (cp > 0xFFFF)
        return 0;
    const auto at = std::lower_bound(byCharacter.begin(), byCharacter.end(), char16_t(cp),
                                     [](ByteOf entry, char16_t c) { return entry.character < c; });
    // lower_bound() gives the first entry not below the character, which may be a different one,
    // hence the comparison. U+20AC gives 0x88.
    return at != byCharacter.end() && at->character == cp ? at->byte : 0;
}

} // namespace

QByteArray toCp1251(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    // Every UTF-16 unit gives at most one byte unless it is written as a reference, so the
    // bytes go straight into a buffer of the text's length that grows only for references.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *to = out.data();
    qsizetype n = 0;
    const QChar *c = text.constData();
    const QChar *const end = c + text.size();
    while (c != end) {
        char32_t cp = c->unicode();
        ++c;
        // A proper pair becomes one character; a surrogate on its own becomes U+FFFD, which is
        // then written as "&#65533;".
        if (QChar::isSurrogate(cp)) {
            if (QChar::isHighSurrogate(cp) && c != end && c->isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(char16_t(cp), c->unicode());
                ++c;
            } else {
                cp = QChar::ReplacementCharacter;
            }
        }
        if (cp < 0x80) {
            to[n++] = char(cp);
        } else if (const uchar byte = byteFor(cp)) {
            to[n++] = char(byte);
        } else if (cp < firstLanguageTag || cp > lastLanguageTag) {
            // The longest reference, "&#1114111;", takes ten characters and the closing zero.
            char reference[16];
            const int length = std::snprintf(reference, sizeof reference, "&#%u;", uint(cp));
            // Room for what is written, this reference and one byte for each unit left, so the
            // plain writes above need no check. For U+1F600 alone that is 0 + 9 + 0 against a
            // buffer of 2, which grows to 9.
            const qsizetype needed = n + length + (end - c);
            if (needed > out.size()) {
                out.resize(std::max(needed, out.size() * 3 / 2));
                // Resizing may move the buffer, so the old pointer can't be used again.
                to = out.data();
            }
            std::memcpy(to + n, reference, size_t(length));
            n += length;
        }
    }
    // Surrogate pairs, dropped tags and growth by half can leave unused room at the end.
    out.truncate(n);
    return out;
}

QString fromCp1251(QByteArrayView bytes)
{
    if (bytes.contains(char(undefinedByte)))
        return QString::fromLatin1(bytes);
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *to = out.data();
    for (const char b : bytes) {
        // char may be signed; without the cast a byte from 0x80 up could turn negative and miss
        // the table.
        const uchar byte = uchar(b);
        *to++ = byte < 0x80 ? QChar(byte) : QChar(upperHalf[byte - 0x80]);
    }
    return out;
}

} // namespace kv
