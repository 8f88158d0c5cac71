#include "tracker/TrackerProfile.h"

#include "base/Failure.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace kv {

namespace {

// The address as the tester may see it again: never with a password that was typed into it.
QString shown(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

// Dotted decimal as QUrl writes an IPv4 host back: four numbers of 0 to 255, no leading zeros.
bool isLoopbackIpv4(QStringView host)
{
    const QList<QStringView> parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
            return false;
        for (QChar digit : part)
            if (digit < u'0' || digit > u'9')
                return false;
        if (part.toUInt() > 255)
            return false;
    }
    return parts.front() == u"127";
}

// `host` is a QUrl's, which writes every address it parsed in one form (127.0.0.1 for 0x7f.1,
// ::1 for 0:0:0:0:0:0:0:1, ::ffff:127.0.0.1 for ::ffff:7f00:1), so those forms are all this
// has to know: 127/8, ::1 and 127/8 mapped into IPv6. Qt Network would parse it again, and the
// program must not load Qt Network for a profile.
bool isLoopback(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    if (!host.contains(u':'))
        return isLoopbackIpv4(host);
    QStringView address(host);
    if (const qsizetype scope = address.indexOf(u'%'); scope >= 0)
        address = address.left(scope);
    if (address == u"::1")
        return true;
    const QStringView mapped = u"::ffff:";
    return address.startsWith(mapped) && isLoopbackIpv4(address.mid(mapped.size()));
}

QUrl serverOf(const QUrl &url, const QStringList &prefix)
{
    // Built from an empty QUrl so that the query and fragment of the typed address stay behind. A
    // missing port is -1, which setPort takes as unset.
    QUrl server;
    server.setScheme(url.scheme().toLower());
    server.setHost(url.host());
    server.setPort(url.port());
    if (!prefix.isEmpty())
        server.setPath(u'/' + prefix.join(u'/'));
    return server;
}

[[noreturn]] void refuseProject(TrackerKind kind, const QUrl &url, const QString &form)
{
    throw Failure(QStringLiteral("В адресе «%1» нет проекта %2: нужен адрес вида %3.")
                      .arg(shown(url), QString::fromUtf16(trackerKindInfo(kind).title), form));
}

} // namespace

TrackerProfile TrackerProfile::fromArgument(const QString &kindAndAddress)
{
    const qsizetype colon = kindAndAddress.indexOf(u':');
    const QString key = kindAndAddress.left(colon).trimmed().toLower();
    if (colon > 0) {
        if (const std::optional<TrackerKind> kind = trackerKindForKey(key))
            return fromAddress(*kind, kindAndAddress.mid(colon + 1));
    }
    throw Failure(QStringLiteral("Трекер задаётся как ВИД:АДРЕС, где ВИД — %1, "
                                 "например redmine:https://redmine.example.org/projects/game.")
                      .arg(trackerKindKeys(u" или ")));
}

TrackerProfile TrackerProfile::fromAddress(TrackerKind kind, const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        throw Failure(QStringLiteral("Адрес проекта не задан."));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An address that does not parse appears as "…" in the message, since shown() can strip a
    // password only from a parsed one.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        throw Failure(QStringLiteral("«%1» — не адрес сайта: нужен адрес, начинающийся с https://.")
                          .arg(url.isValid() ? shown(url) : QStringLiteral("…")));
    // A password in the address would end up in the settings file and on screen.
    if (!url.userInfo().isEmpty())
        throw Failure(QStringLiteral("В адресе проекта не должно быть имени пользователя и пароля: "
                                     "ключ API задаётся отдельно."));
    if (scheme == u"http" && !isLoopback(url.host()))
        throw Failure(QStringLiteral("Адрес «%1» без шифрования (http): ключ API ушёл бы по сети открытым. "
                                     "Нужен адрес https://; http допустим только для этого компьютера "
                                     "(127.0.0.1, ::1, localhost).")
                          .arg(shown(url)));

    // Skipping empty parts makes "/projects/game/" and "/projects/game" the same.
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    TrackerProfile profile;
    profile.kind = kind;
    switch (kind) {
    case TrackerKind::Redmine: {
        // The last "projects" that has a segment after it: a prefix may itself hold the word.
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9_-]{1,100}$"));
        // Starts at the last segment that has a neighbour: "/tracker/projects/game/issues" starts
        // at "game", stops at "projects" (1), and yields prefix "tracker" and project "game". With
        // fewer than two segments `at` is negative and the loop is skipped.
        qsizetype at = segments.size() - 2;
        while (at >= 0 && segments[at] != u"projects")
            --at;
        if (at < 0 || !identifier.match(segments[at + 1]).hasMatch())
            refuseProject(kind, url, QStringLiteral("https://redmine.example.org/projects/<идентификатор>"));
        profile.server = serverOf(url, segments.mid(0, at));
        profile.project = segments[at + 1];
        break;
    }
    case TrackerKind::GitLab: {
        // GitLab's own pages of a project follow "/-/": …/group/project/-/issues.
        QStringList path = segments;
        // Matches a whole segment "-", so the hyphen in "my-game" does not cut the path.
        const qsizetype dash = path.indexOf(QStringLiteral("-"));
        if (dash >= 0)
            path = path.mid(0, dash);
        // Accepts a clone address: "game.git" becomes "game". A bare ".git" becomes empty and
        // fails the pattern below.
        if (!path.isEmpty() && path.last().endsWith(u".git"))
            path.last().chop(4);
        static const QRegularExpression part(QStringLiteral("^[A-Za-z0-9_.][A-Za-z0-9_.-]*$"));
        bool good = path.size() >= 2;
        for (const QString &p : path)
            good = good && part.match(p).hasMatch();
        if (!good)
            refuseProject(kind, url, QStringLiteral("https://gitlab.example.org/<группа>/<проект>"));
        // A GitLab under a path prefix cannot be told from a group by its address: the whole
        // path is taken as the project's.
        profile.server = serverOf(url, {});
        profile.project = path.join(u'/');
        break;
    }
    case TrackerKind::Jira: {
        static const QRegularExpression key(QStringLiteral("^([A-Za-z][A-Za-z0-9_]*)(-[0-9]+)?$"));
        qsizetype at = segments.size() - 2;
        while (at >= 0 && segments[at] != u"projects" && segments[at] != u"browse")
            --at;
        const QRegularExpressionMatch match = at >= 0 ? key.match(segments[at + 1]) : QRegularExpressionMatch();
        // An issue's address will do after "browse": "GAME-12" captures "GAME" and "-12", and the
        // number is dropped. After "projects" a number is refused. When no keyword was found the
        // match is empty, and testing it first keeps segments[-1] from being read.
        if (!match.hasMatch() || (segments[at] == u"projects" && !match.captured(2).isEmpty()))
            refuseProject(kind, url, QStringLiteral("https://jira.example.org/projects/<КЛЮЧ> или …/browse/<КЛЮЧ>"));
        QStringList prefix = segments.mid(0, at);
        // Jira Cloud's boards: …/jira/software/projects/KEY/boards/1.
        if (prefix.size() >= 2 && prefix[prefix.size() - 2] == u"jira"
            && (prefix.last() == u"software" || prefix.last() == u"core" || prefix.last() == u"servicedesk"))
            prefix = prefix.mid(0, prefix.size() - 2);
        profile.server = serverOf(url, prefix);
        // Upper case makes "game" and "GAME" the same project.
        profile.project = match.captured(1).toUpper();
        break;
    }
    }
    return profile;
}

// Gives the canonical form, not the typed one: a Jira "/browse/GAME-12" comes back as
// "/projects/GAME", which fromAddress reads as the same server and project.
QString TrackerProfile::address() const
{
    const QString root = server.toString(QUrl::StripTrailingSlash);
    switch (kind) {
    case TrackerKind::Redmine:
    case TrackerKind::Jira:
        return root + QStringLiteral("/projects/") + project;
    case TrackerKind::GitLab:
        return root + u'/' + project;
    }
    return root;
}

} // namespace kv
