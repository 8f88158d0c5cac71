#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kv {

// The report's single-byte text. A character Windows-1251 has no byte for is written as an
// HTML numeric character reference ("&#128512;") so that the browser still shows it; Unicode's
// language tags (U+E0000–U+E007F) are dropped, as pages written through the system's converter
// always had them dropped.
QByteArray toCp1251(const QString &text);

// The report's bytes as text. Bytes holding 0x98, which the code page leaves undefined, are read
// as Latin-1 as a whole, so that nothing of what a hand put there is lost.
QString fromCp1251(QByteArrayView bytes);

} // namespace kv
