#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// The report's single-byte text. A character Windows-1251 has no byte for is written as an
// HTML numeric character reference ("&#128512;") so that the browser still shows it.
QByteArray toCp1251(const QString &text);

} // namespace kv
