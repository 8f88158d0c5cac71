#pragma once

#include "base/FileIdentity.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace kv {

class ReportTarget;

// The two report steps on a resolved report whose folder the caller has locked (ReportFile
// does both). Each replaces the report as a whole or leaves it as it was.
// `beforeCommit`, when given, is told the new report's file just before it takes the report's
// name; when it throws, the step fails with its exception and the report stays as it was.
using BeforeCommit = std::function<void(const FileIdentity &)>;

// Throws InOutError.
void writeHeaderTo(const ReportTarget &target, const QByteArray &block, const BeforeCommit &beforeCommit = {});
// Throws FileOpenError, FileCreateError or StreamError; `shownPath` is the path the messages name.
void appendTo(const ReportTarget &target, const QString &shownPath, const QByteArray &items,
              const BeforeCommit &beforeCommit = {});

} // namespace kv
