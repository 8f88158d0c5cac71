/*
 * Converts between QString and single-byte text with iconv. Text that is pure ASCII skips the
 * converter; other text goes through it as UTF-32, and each character it refuses is written as a
 * numeric reference before conversion resumes behind it. The way back goes through UTF-8 and falls
 * back to Latin-1 as a whole.
 */
#include "report/Cp1251.h"

#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

void appendReference(QByteArray &out, uint codePoint)
{
    out += "&#";
    out += QByteArray::number(codePoint);
    out += ';';
}

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

Cp1251Encoder::Cp1251Encoder(const char *codeSet)
    : m_cd(iconv_open(codeSet, QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-32LE" : "UTF-32BE"))
{
}

Cp1251Encoder::~Cp1251Encoder()
{
    if (hasConverter())
        iconv_close(m_cd);
}

QByteArray Cp1251Encoder::encode(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    const QList<uint> codePoints = text.toUcs4();
    QByteArray out;
    out.reserve(codePoints.size() + 16);
    if (!hasConverter()) {
        for (uint cp : codePoints) {
            if (cp < 0x80)
                out += char(cp);
            else
                appendReference(out, cp);
        }
        return out;
    }
    // The converter is reused between calls; this puts it back into its initial state.
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);

    auto *in = reinterpret_cast<char *>(const_cast<uint *>(codePoints.constData()));
    size_t inLeft = size_t(codePoints.size()) * sizeof(uint);
    char buffer[4096];
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
        // Appended before the result is looked at, since iconv may have converted many characters
        // before it stopped. After E2BIG the buffer is thus emptied already and the loop simply
        // goes on from `in`.
        out.append(buffer, qsizetype(outPtr - buffer));
        if (rc != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ (or anything else): the character at `in` has no byte in the code page.
        uint cp;
        std::memcpy(&cp, in, sizeof cp);
        appendReference(out, cp);
        in += sizeof(uint);
        inLeft -= sizeof(uint);
    }
    return out;
}

QByteArray toCp1251(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    // One per thread also because a conversion descriptor must not be used by two threads at once.
    thread_local Cp1251Encoder encoder;
    return encoder.encode(text);
}

QString fromCp1251(QByteArrayView bytes)
{
    iconv_t cd = ::iconv_open("UTF-8", "WINDOWS-1251");
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes);
    QByteArray in = bytes.toByteArray();
    // A character of this code page takes at most three bytes in UTF-8, as the euro sign does, so
    // the output cannot run out of room.
    QByteArray out(in.size() * 3 + 4, Qt::Uninitialized);
    char *from = in.data();
    char *to = out.data();
    size_t left = size_t(in.size());
    size_t room = size_t(out.size());
    const size_t rc = ::iconv(cd, &from, &left, &to, &room);
    ::iconv_close(cd);
    // A single byte the converter refuses sends the whole text to Latin-1; a partly converted
    // result is never returned.
    if (rc == size_t(-1))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(out.constData(), out.size() - qsizetype(room));
}

} // namespace kv
