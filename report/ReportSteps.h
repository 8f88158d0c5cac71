#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

class ReportTarget;

// The two report steps on a resolved report whose folder the caller has locked (ReportFile
// does both). Each replaces the report as a whole or leaves it as it was.
// Throws InOutError.
void writeHeaderTo(const ReportTarget &target, const QByteArray &block);
// Throws FileOpenError, FileCreateError or StreamError; `shownPath` is the path the messages name.
void appendTo(const ReportTarget &target, const QString &shownPath, const QByteArray &items);

} // namespace kv
