#include "report/PackedPage.h"

#include "report/ReportBlocks.h"

#include "base/Failure.h"
#include "report/Cp1251.h"

#include <QSet>
#include <QStringView>

namespace kv {

namespace {

// Each of the page's items is one line, ended by CR LF; the header's are its first lines.
constexpr int titleLine = 3;
constexpr int numberLine = 6;

QList<QByteArrayView> linesOf(QByteArrayView page)
{
    QList<QByteArrayView> lines;
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = page.indexOf(QByteArrayView("\r\n"), at);
        if (end < 0)
            break;
        lines.append(page.sliced(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The text between `opening` and `closing` when `line` is exactly that; null otherwise.
QString between(QByteArrayView line, const QString &opening, const QString &closing)
{
    const QByteArray open = toCp1251(opening);
    const QByteArray close = toCp1251(closing);
    if (line.size() < open.size() + close.size() || !line.startsWith(open) || !line.endsWith(close))
        return {};
    const QString text = fromCp1251(line.sliced(open.size(), line.size() - open.size() - close.size()));
    return text.isNull() ? QStringLiteral("") : text;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character reference "&#1234;" or "&#x4D2;" at `at`, as the page's encoder writes for a
// character Windows-1251 lacks; `length` is how long it is. -1 when there is none.
char32_t numericReference(QStringView text, qsizetype at, qsizetype &length)
{
    if (!text.sliced(at).startsWith(u"&#"))
        return char32_t(-1);
    qsizetype i = at + 2;
    const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
    if (hex)
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && i - digits < 8 && text[i].unicode() < 0x80
           && (hex ? hexValue(char(text[i].unicode())) >= 0 : text[i].unicode() >= u'0' && text[i].unicode() <= u'9'))
        ++i;
    if (i == digits || i >= text.size() || text[i] != u';')
        return char32_t(-1);
    bool ok = false;
    const uint code = text.sliced(digits, i - digits).toUInt(&ok, hex ? 16 : 10);
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return char32_t(-1);
    length = i + 1 - at;
    return char32_t(code);
}

// The tester's text as the page shows it where the encoder had to write references.
QString withReferencesDecoded(const QString &text, bool namedToo)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 0;
        if (const char32_t c = numericReference(text, i, length); c != char32_t(-1)) {
            out += QString::fromUcs4(&c, 1);
            i += length;
            continue;
        }
        if (namedToo && QStringView(text).sliced(i).startsWith(u"&amp;")) {
            out += u'&';
            i += 5;
            continue;
        }
        if (namedToo && QStringView(text).sliced(i).startsWith(u"&quot;")) {
            out += u'"';
            i += 6;
            continue;
        }
        out += text[i++];
    }
    return out;
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether the source begins with a URL scheme ("http:", "file:", "c:"): the page's own
// sources have their colon percent-encoded.
bool hasScheme(QStringView source)
{
    const qsizetype colon = source.indexOf(u':');
    if (colon <= 0 || !isAsciiLetter(source.front().unicode()))
        return false;
    for (QChar c : source.first(colon)) {
        const char16_t u = c.unicode();
        if (!isAsciiLetter(u) && !(u >= u'0' && u <= u'9') && u != u'+' && u != u'-' && u != u'.')
            return false;
    }
    return true;
}

// A '%' not followed by two hex digits stays itself, as browsers leave it.
QByteArray percentDecoded(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size()) {
            const int high = hexValue(bytes[i + 1]);
            const int low = hexValue(bytes[i + 2]);
            if (high >= 0 && low >= 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += bytes[i];
    }
    return out;
}

[[noreturn]] void refuseOutside(const QString &source)
{
    throw Failure(QStringLiteral("Картинка \"%1\" из баг-листа лежит не в папке отчёта; "
                                 "упаковать можно только картинки рядом с index.html")
                      .arg(source));
}

} // namespace

QByteArray PackedPage::pictureFileOf(const QString &source)
{
    QString url = withReferencesDecoded(source, true);
    // A browser takes what follows these as the URL's query and fragment, not as the name.
    for (qsizetype i = 0; i < url.size(); ++i) {
        if (url[i] == u'?' || url[i] == u'#') {
            url.truncate(i);
            break;
        }
    }
    if (url.isEmpty())
        return {};
    // Browsers read a backslash in a URL as a slash.
    if (url.contains(u'/') || url.contains(u'\\') || hasScheme(url))
        refuseOutside(source);
    const QByteArray file = percentDecoded(url.toUtf8());
    if (file.contains('/') || file.contains('\0') || file == "." || file == "..")
        refuseOutside(source);
    return file;
}

PackedPage PackedPage::read(QByteArrayView page, const QString &shownName)
{
    const QList<QByteArrayView> lines = linesOf(page);
    PackedPage facts;
    if (lines.size() >= numberLine) {
        facts.game = between(lines[titleLine - 1], QStringLiteral("<title>Тестирование игры "), QStringLiteral("</title>"));
        facts.number = between(lines[numberLine - 1], QStringLiteral("<h3>Отчет об ошибках № "), QStringLiteral("</h3>"));
    }
    if (facts.game.isNull() || facts.number.isNull())
        throw Failure(QStringLiteral("Не удалось прочитать заголовок баг-листа в \"%1\": "
                                     "название игры и номер листа не найдены")
                          .arg(shownName));
    facts.game = withReferencesDecoded(facts.game, false);
    facts.number = withReferencesDecoded(facts.number, false);

    const QString opening = QStringLiteral("<tr><td style=\"text-align: center;\"><img src=\"");
    const QString closing = QStringLiteral("\"></td>");
    QSet<QByteArray> seen;
    const auto take = [&](const QString &source) {
        const QByteArray file = pictureFileOf(source);
        if (!file.isEmpty() && !seen.contains(file)) {
            seen.insert(file);
            facts.pictures.append(file);
        }
    };
    // A bug with a clip: the picture, then the clip with the picture again as its poster; under
    // the picture, or beside it as the first program with clips wrote it.
    const auto takeClipped = [&](QByteArrayView line, QStringView cellOpening, QStringView clipOpening,
                                 QStringView clipClosing) {
        const QString sources = between(line, cellOpening.toString(), clipClosing.toString());
        const qsizetype clipAt = sources.indexOf(clipOpening);
        const qsizetype posterAt = sources.lastIndexOf(ReportBlocks::posterOpening);
        if (sources.isNull() || clipAt < 0 || posterAt < clipAt)
            return false;
        take(sources.first(clipAt));
        take(sources.sliced(clipAt + clipOpening.size(), posterAt - clipAt - clipOpening.size()));
        return true;
    };
    for (qsizetype i = numberLine; i < lines.size(); ++i) {
        if (const QString source = between(lines[i], opening, closing); !source.isNull()) {
            take(source);
            continue;
        }
        if (!takeClipped(lines[i], ReportBlocks::clipCellOpening, ReportBlocks::clipOpening, ReportBlocks::clipClosing))
            takeClipped(lines[i], ReportBlocks::besideCellOpening, ReportBlocks::besideClipOpening,
                        ReportBlocks::besideClipClosing);
    }
    return facts;
}

} // namespace kv
