#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <iconv.h>

namespace kv {

// The report's single-byte text. A character Windows-1251 has no byte for is written as an
// HTML numeric character reference ("&#128512;") so that the browser still shows it. Where the
// system has no converter for the code set, ASCII (and with it all mark-up) still passes
// unchanged and every other character becomes a reference, so the page stays a page.
class Cp1251Encoder {
public:
    explicit Cp1251Encoder(const char *codeSet = "WINDOWS-1251");
    ~Cp1251Encoder();
    Cp1251Encoder(const Cp1251Encoder &) = delete;
    Cp1251Encoder &operator=(const Cp1251Encoder &) = delete;

    bool hasConverter() const { return m_cd != iconv_t(-1); }
    QByteArray encode(const QString &text);

private:
    iconv_t m_cd;
};

// Encodes with one encoder per thread: opening a converter costs far more than converting a
// report block.
QByteArray toCp1251(const QString &text);

// The report's bytes as text; where the system has no converter, as Latin-1.
QString fromCp1251(QByteArrayView bytes);

} // namespace kv
