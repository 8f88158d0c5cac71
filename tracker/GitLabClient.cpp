/*
 * Talks to one GitLab project over REST: proves the access, looks for an issue already made for a
 * bug, and makes a new one. Requests go through m_http and their answers through expectOk() before
 * the JSON is read; lists are gathered page by page in allPages(). The sender in HandOff.cpp calls
 * find() before create() when an earlier attempt may have left an issue behind, so create() itself
 * does not look for duplicates.
 */
#include "tracker/GitLabClient.h"

#include "tracker/IssueIdLine.h"

#include <QJsonObject>

namespace kv {

namespace {

// Bounds the loop in allPages() should a server keep naming a next page: at 100 items a page, at
// most 100,000 items are read.
constexpr int pageLimit = 1000;

// Escapes the slash too, so "group/game" becomes "group%2Fgame" and stays one path segment.
QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

} // namespace

GitLabClient::GitLabClient(const TrackerProfile &profile, const QString &token,
                           QNetworkAccessManager &network, std::chrono::milliseconds timeout)
    : m_profile(profile),
      m_http(network, profile.server,
             QStringLiteral("Проект \"%1\" не найден на сервере GitLab, или ключ API его не видит")
                 .arg(profile.project),
             timeout)
{
    m_http.setCredentials("PRIVATE-TOKEN", token.toUtf8(), {token.toUtf8()});
}

QByteArray GitLabClient::projectPath(const QByteArray &rest) const
{
    return "/api/v4/projects/" + encoded(m_profile.project) + rest;
}

// Stops when the server names no next page, when a page comes back empty, or at pageLimit,
// returning what was gathered so far.
QJsonArray GitLabClient::allPages(const QByteArray &path, const QByteArray &query)
{
    QJsonArray items;
    QByteArray page = "1";
    for (int n = 0; n < pageLimit && !page.isEmpty(); ++n) {
        // With a query of "search=X" the first request asks for "search=X&per_page=100&page=1";
        // the '&' is left out when there is no query.
        const QByteArray pageQuery =
            (query.isEmpty() ? QByteArray() : query + '&') + "per_page=100&page=" + page;
        const ForgeHttp::Answer answer =
            m_http.expectOk(m_http.get(m_http.url(path, pageQuery)), ForgeHttp::Scope::Project);
        const QJsonArray pageItems = answer.json().array();
        for (const QJsonValue &item : pageItems)
            items.append(item);
        page = answer.header("X-Next-Page").trimmed();
        if (pageItems.isEmpty())
            break;
    }
    return items;
}

TrackerCheck GitLabClient::check()
{
    using Scope = ForgeHttp::Scope;
    TrackerCheck result;

    // A public project answers anonymous reads, so only this call proves the token.
    const QJsonObject user =
        m_http.expectOk(m_http.get(m_http.url("/api/v4/user")), Scope::Project).json().object();
    const QString name = user.value(QLatin1String("name")).toString();
    const QString username = user.value(QLatin1String("username")).toString();
    // Name "Ann" with username "ann" gives "Ann (@ann)"; if one is empty, the other stands alone.
    result.user = name.isEmpty() ? username
                                 : (username.isEmpty() ? name
                                                       : QStringLiteral("%1 (@%2)").arg(name, username));

    const QJsonObject project =
        m_http.expectOk(m_http.get(m_http.url(projectPath())), Scope::Project).json().object();
    result.projectName = project.value(QLatin1String("name_with_namespace")).toString();
    if (result.projectName.isEmpty())
        result.projectName = project.value(QLatin1String("name")).toString();

    // The label's name serves as both values of the pair, since create() sends the chosen priority
    // as label text.
    for (const QJsonValue &label : allPages(projectPath("/labels"), {})) {
        const QString labelName = label.toObject().value(QLatin1String("name")).toString();
        if (!labelName.isEmpty())
            result.priorities.append({labelName, labelName});
    }
    return result;
}

std::optional<QUrl> GitLabClient::find(const TrackedBug &bug, AttachmentSet &)
{
    const QString idLine = IssueIdLine::of(bug);
    const QJsonArray issues =
        allPages(projectPath("/issues"), "search=" + encoded(bug.id()) + "&in=description");
    for (const QJsonValue &value : issues) {
        const QJsonObject issue = value.toObject();
        // The server's search is only a first sieve, as a description may merely mention the id;
        // the id line decides, and the first match wins.
        if (IssueIdLine::isIn(issue.value(QLatin1String("description")).toString(), idLine))
            return QUrl(issue.value(QLatin1String("web_url")).toString());
    }
    return std::nullopt;
}

// Uploads come before the issue because its description needs their Markdown. A later attempt
// uploads every picture again.
QUrl GitLabClient::create(const TrackedBug &bug, const QString &priority, AttachmentSet &files)
{
    using Scope = ForgeHttp::Scope;
    QStringList pictures;
    const QList<AttachmentSet::File> all = files.files();
    for (const AttachmentSet::File &file : all) {
        QJsonObject upload;
        try {
            upload = m_http.expectOk(m_http.postFile(m_http.url(projectPath("/uploads")), file), Scope::Bug)
                         .json()
                         .object();
        } catch (const TrackerError &e) {
            // A rejected picture is left out with its reason and the bug still goes; any other
            // error ends the attempt before an issue is posted.
            if (e.kind() != TrackerError::Kind::Rejected)
                throw;
            files.leaveOut(file, e.message());
            continue;
        }
        QString markdown = upload.value(QLatin1String("markdown")).toString();
        if (markdown.isEmpty()) {
            markdown = QStringLiteral("![%1](%2)").arg(upload.value(QLatin1String("alt")).toString(),
                                                       upload.value(QLatin1String("url")).toString());
        }
        pictures << markdown;
    }

    QString description = bug.body();
    if (!pictures.isEmpty())
        description += QLatin1String("\n\n") + pictures.join(QLatin1String("\n\n"));

    QJsonObject issue{
        {QLatin1String("title"), bug.subject()},
        {QLatin1String("description"), description},
    };
    if (!priority.isEmpty())
        issue.insert(QLatin1String("labels"), priority);

    const QJsonObject made =
        m_http.expectOk(m_http.postJson(m_http.url(projectPath("/issues")), QJsonDocument(issue)),
                        Scope::Bug)
            .json()
            .object();
    const QString webUrl = made.value(QLatin1String("web_url")).toString();
    if (!webUrl.isEmpty())
        return QUrl(webUrl);
    // Without a web_url the address is built from the project path, slashes kept, and the issue's
    // number within the project: "group/game" and 7 give "/group/game/-/issues/7".
    return m_http.url("/" + QUrl::toPercentEncoding(m_profile.project, "/") + "/-/issues/"
                      + QByteArray::number(made.value(QLatin1String("iid")).toInteger()));
}

} // namespace kv
