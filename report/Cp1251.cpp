#include "report/Cp1251.h"

#include <QList>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace kv {

namespace {

// One converter per thread, reused: opening a converter costs far more than converting a
// report block.
class Converter {
public:
    Converter()
        : m_cd(iconv_open("WINDOWS-1251",
                          QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-32LE" : "UTF-32BE"))
    {
    }
    ~Converter()
    {
        if (m_cd != iconv_t(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    QByteArray convert(const QList<uint> &codePoints)
    {
        QByteArray out;
        out.reserve(codePoints.size() + 16);
        if (m_cd == iconv_t(-1)) {
            for (uint cp : codePoints)
                appendReference(out, cp);
            return out;
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);

        auto *in = reinterpret_cast<char *>(const_cast<uint *>(codePoints.constData()));
        size_t inLeft = size_t(codePoints.size()) * sizeof(uint);
        char buffer[4096];
        while (inLeft > 0) {
            char *outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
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

private:
    static void appendReference(QByteArray &out, uint codePoint)
    {
        out += "&#";
        out += QByteArray::number(codePoint);
        out += ';';
    }

    iconv_t m_cd;
};

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QByteArray toCp1251(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    thread_local Converter converter;
    return converter.convert(text.toUcs4());
}

} // namespace kv
