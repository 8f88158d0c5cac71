#pragma once

#include "report/ReportCounters.h"

#include <QByteArray>
#include <QString>

namespace kv {

// The texts of the start window that go into the report's header.
struct ReportHeader {
    QString number, game, tester, date; // nomer, imya, tester, data
};

// The three kinds of block the report is made of, composed as Windows-1251 bytes with every
// item followed by CR LF. The tester's texts are copied as they are: mark-up stays mark-up.
namespace ReportBlocks {
QByteArray header(const ReportHeader &h);
// The description already carries its own CR LF line breaks. A bug with a replay clip shows
// it under its picture at the picture's width, the picture as its poster, so that the row is
// as wide as without it; without one the block is as it always was.
QByteArray bug(const QString &heading, const QString &imageSource, const QString &description,
               const QString &severity, const QString &clipSource = {});
// The picture's cell of a bug with a clip: its opening up to the picture's source, what follows
// that up to the clip's source, up to the poster's, and its end. The table one pixel wide takes
// the width of the picture, the only part of it that cannot be narrower; the clip fills it.
inline constexpr QStringView clipCellOpening =
    u"<tr><td style=\"text-align: center;\"><div style=\"display: table; width: 1px; margin: 0 auto;\"><img src=\"";
inline constexpr QStringView clipOpening =
    u"\"><video style=\"display: block; width: 100%;\" controls preload=\"metadata\" src=\"";
inline constexpr QStringView posterOpening = u"\" poster=\"";
inline constexpr QStringView clipClosing = u"\"></video></div></td>";
// The same cell as the first program with clips wrote it, the clip beside the picture.
inline constexpr QStringView besideCellOpening = u"<tr><td style=\"text-align: center;\"><img src=\"";
inline constexpr QStringView besideClipOpening = u"\"><video controls preload=\"metadata\" src=\"";
inline constexpr QStringView besideClipClosing = u"\"></video></td>";
QByteArray closing(const ReportCounters &c);
} // namespace ReportBlocks

// The screenshot's name as the page refers to it: the text after the last '/', or the whole
// path when it has none.
QString bareFileName(const QString &shotpath);

// A bare file name made safe for the img element's src attribute, so the browser loads that
// very file whatever the name holds: & and " become entities; % # ? \, control characters,
// blanks at either end and a colon that would make the name a URL scheme are percent-encoded
// as UTF-8; blanks inside the name and non-Latin letters stay as they are.
QString imageSource(const QString &bareName);

} // namespace kv
