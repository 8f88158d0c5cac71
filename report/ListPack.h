#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

class HeldFolder;

// A finished list packed for mail: "<game> <list>.zip" beside the report, holding the page and
// exactly the pictures it shows, each under its own name, so that the page unpacked anywhere
// shows them all. Kept lists, drafts and other files of the folder stay out. The pictures are
// stored as they are (they are compressed already), the page is deflated.
namespace ListPack {

// The page of a report folder's list, as the start window writes it.
inline const QByteArray reportName = QByteArrayLiteral("index.html");

// Packs the page `pageName` of `folder`. The archive is written without a name and takes the
// first free one of "<game> <list>.zip", "<game> <list> (2).zip", ... only when it is whole:
// nothing is ever replaced, and a failure leaves no archive. Returns the archive's path.
// Each picture is opened once, checked and read through that one descriptor, so a name swapped
// for a link or a pipe meanwhile changes nothing. Throws kv::Failure with the tester's Russian
// text: the page missing or without a readable header, a picture missing, outside the folder or
// not a file of it, the archive not made, written or named.
QString pack(const HeldFolder &folder, const QByteArray &pageName);

// "<game> <list>.zip" as a plain file name; only the game or only the list when the other is
// empty, "<report>.zip" when both are.
QString archiveName(const QString &game, const QString &number, const QString &reportStem);

} // namespace ListPack
} // namespace kv
