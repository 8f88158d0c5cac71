#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

namespace kv {

class ReportTarget;

// A list that a new Create replaces is kept beside the report under a name that says which
// list it was: "index-12.html" for list 12, "index-2026-12-15.html" for a page whose heading
// names no list, "index-12 (2).html" when the name is taken. Nothing is ever overwritten.
namespace KeptList {

// The name for a page that begins with `head` (its first bytes, as the report holds them) and
// was last changed at `changed`. `reportName` is the report's own bare name ("index.html").
QByteArray nameFor(const QByteArray &reportName, QByteArrayView head, const QDateTime &changed);

// Gives the report's current content a kept name, without copying it where the file system
// can link it. Returns 0 with `keptAs` set, or the errno of the failure; nothing is changed on
// failure. The caller holds the folder's lock.
int keep(const ReportTarget &target, QByteArray &keptAs);

// Takes back a keep() whose Create failed after it.
void undo(const ReportTarget &target, const QByteArray &keptAs);

} // namespace KeptList
} // namespace kv
