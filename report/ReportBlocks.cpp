#include "report/ReportBlocks.h"

#include "report/Cp1251.h"

#include <QStringView>

#include <initializer_list>

namespace kv {

namespace {

// A block being composed: each item is the concatenation of its parts, followed by CR LF.
class Block {
public:
    explicit Block(qsizetype sizeHint) { m_text.reserve(sizeHint); }

    void item(std::initializer_list<QStringView> parts)
    {
        for (QStringView part : parts)
            m_text += part;
        m_text += u"\r\n";
    }

    QByteArray bytes() const { return toCp1251(m_text); }

private:
    QString m_text;
};

} // namespace

namespace ReportBlocks {

QByteArray header(const ReportHeader &h)
{
    Block b(600 + h.number.size() + 2 * h.game.size() + h.tester.size() + h.date.size());
    b.item({u"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"});
    b.item({u"<html><head><meta content=\"text/html; charset=Windows-1251\" http-equiv=\"content-type\">"});
    b.item({u"<title>Тестирование игры ", h.game, u"</title>"});
    b.item({u"</head><body><div style=\"text-align: center;\">"});
    b.item({u"<h2>Тестирование игры ", h.game, u"</h2>"});
    b.item({u"<h3>Отчет об ошибках № ", h.number, u"</h3>"});
    b.item({u"<p align=\"left\"><b>Тестер:</b> ", h.tester, u"<br>"});
    b.item({u"<b>Дата:</b> ", h.date, u"</p>"});
    b.item({u"<table style=\"text-align: left; width: 100%;\" border=\"1\" cellpadding=\"2\" "
            u"cellspacing=\"2\"><tbody>"});
    return b.bytes();
}

QByteArray bug(const QString &heading, const QString &imageSource, const QString &description,
               const QString &severity, const QString &clipSource)
{
    Block b(300 + heading.size() + 2 * imageSource.size() + clipSource.size() + description.size()
            + severity.size());
    b.item({u"<tr><th style=\"text-align: center;\" colspan=\"2\">", heading, u"</th></tr>"});
    if (clipSource.isEmpty())
        b.item({u"<tr><td style=\"text-align: center;\"><img src=\"", imageSource, u"\"></td>"});
    else
        b.item({clipCellOpening, imageSource, clipOpening, clipSource, posterOpening, imageSource, clipClosing});
    b.item({u"<td>"});
    b.item({description, u"<br><br><b>Степень бага:</b> ", severity});
    b.item({u"</td></tr>"});
    return b.bytes();
}

QByteArray closing(const ReportCounters &c)
{
    Block b(400);
    b.item({u"</tbody></table></div>"});
    b.item({u"<p><b>Статистика:</b><br>"});
    b.item({u"Всего багов: ", QString::number(c.bugtotal), u"<br>"});
    const auto &rows = severitiesInStatisticsOrder();
    for (const SeverityInfo *row : rows) {
        b.item({QStringView(row->statisticsLabel), QString::number(c.of(row->severity)),
                row == rows.back() ? u"</p>" : u"<br>"});
    }
    b.item({u"<p align=\"center\">Powered by <a href=\"",
            u"http://" KVETCHPAD_HOMEPAGE_HOST "/kvetchpad.html",
            u"\">Kvetchpad v1.0</a></p>"});
    b.item({u"</body>"});
    b.item({u"</html>"});
    return b.bytes();
}

} // namespace ReportBlocks

QString bareFileName(const QString &shotpath)
{
#ifdef Q_OS_WIN
    const qsizetype slash = qMax(shotpath.lastIndexOf(u'/'), shotpath.lastIndexOf(u'\\'));
#else
    const qsizetype slash = shotpath.lastIndexOf(u'/');
#endif
    return slash < 0 ? shotpath : shotpath.mid(slash + 1);
}

namespace {

// The UTF-8 bytes of the character, as a browser decodes a percent-encoded path.
void appendPercentEncoded(QString &out, QChar c)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    for (const char byte : QStringView(&c, 1).toUtf8()) {
        const auto b = static_cast<unsigned char>(byte);
        out += u'%';
        out += QChar(hex[b >> 4]);
        out += QChar(hex[b & 0xF]);
    }
}

// Browsers drop tabs and line breaks from a URL, and C1 controls cannot pass through the
// page's encoding: the references the encoder would write for them are read as other
// characters.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A name like "file:shot.png" or "c:shot.png" would be read as a URL of that scheme.
bool isScheme(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text.front().unicode()))
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!isAsciiLetter(u) && !(u >= u'0' && u <= u'9') && u != u'+' && u != u'-' && u != u'.')
            return false;
    }
    return true;
}

} // namespace

QString imageSource(const QString &bareName)
{
    // Browsers strip blanks from both ends of an attribute's URL.
    qsizetype firstKept = 0;
    while (firstKept < bareName.size() && bareName[firstKept] == u' ')
        ++firstKept;
    qsizetype lastKept = bareName.size();
    while (lastKept > firstKept && bareName[lastKept - 1] == u' ')
        --lastKept;
    // Only the first colon can end a scheme; once it is encoded, a '%' stands before any other.
    const qsizetype colon = bareName.indexOf(u':');
    const bool schemeColon = colon > 0 && isScheme(QStringView(bareName).first(colon));

    QString out;
    out.reserve(bareName.size() + 8);
    for (qsizetype i = 0; i < bareName.size(); ++i) {
        const QChar c = bareName[i];
        if ((c == u' ' && (i < firstKept || i >= lastKept)) || isControl(c.unicode())
            || (i == colon && schemeColon)) {
            appendPercentEncoded(out, c);
            continue;
        }
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'"': out += u"&quot;"; break;
        case u'%': out += u"%25"; break;
        case u'#': out += u"%23"; break;
        case u'?': out += u"%3F"; break;
        case u'\\': out += u"%5C"; break; // browsers read it as a folder separator
        default: out += c; break;
        }
    }
    return out;
}

} // namespace kv
