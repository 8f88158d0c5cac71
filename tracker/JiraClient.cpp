/*
 * Talks to one Jira project over REST: checks that bugs can be made there, looks for the issue of
 * a bug, and makes that issue with its files. Requests go through m_http, and a bad answer becomes
 * a TrackerError that leaves the method, save for a rejected file in attach(). create() does not
 * look for an earlier issue, so a caller that may be repeating itself has to ask find() first.
 * Both end in attach(), which uploads what the issue lacks.
 */
#include "tracker/JiraClient.h"

#include "tracker/IssueIdLine.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

namespace kv {

namespace {

using Scope = ForgeHttp::Scope;

// Bounds both paging loops, so a server that never reports a last page cannot keep them running
// for ever.
constexpr int pageLimit = 1000;

// The issue type every bug is made as.
const QString bugType = QStringLiteral("Bug");

// Keeps a value inside its own path segment or query value: "A&B" becomes "A%26B" and cannot start
// another parameter.
QByteArray encoded(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// A JQL string literal: quotes and backslashes escaped.
QString jqlString(const QString &text)
{
    QString out = text;
    // Backslashes go first: done after the quotes, this would double the backslash just put before
    // each quote and so end the literal early. a"b becomes "a\"b".
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The first key that holds an array wins, even an empty one; with no such key the result is empty,
// which startAtPages() takes for the end of the list.
QJsonArray firstArray(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isArray())
            return value.toArray();
    }
    return {};
}

} // namespace

JiraClient::JiraClient(const TrackerProfile &profile, const QString &token,
                       QNetworkAccessManager &network, std::chrono::milliseconds timeout)
    : m_profile(profile),
      m_http(network, profile.server,
             QStringLiteral("Проект \"%1\" не найден в Jira, или ключ API его не видит")
                 .arg(profile.project),
             timeout)
{
    const QByteArray secret = token.toUtf8();
    const qsizetype colon = secret.indexOf(':');
    if (colon >= 0) {
        const QByteArray basic = secret.toBase64();
        // Three forms of the secret are handed over: the whole string, its Base64 form and the
        // part after the first colon, which may itself contain colons.
        m_http.setCredentials("Authorization", "Basic " + basic, {secret, basic, secret.mid(colon + 1)});
    } else {
        m_http.setCredentials("Authorization", "Bearer " + secret, {secret});
    }
}

QUrl JiraClient::browseUrl(const QString &issueKey) const
{
    return m_http.url("/browse/" + encoded(issueKey));
}

// Moves startAt by the number of items that came, because a server may send fewer than the 50
// asked for. An isLast in the answer decides the end; without it total does, and with neither the
// first page is the last. With total 120 and pages of 50, 50 and 20, startAt goes 50, 100, 120 and
// the loop stops.
QJsonArray JiraClient::startAtPages(const QByteArray &path, std::initializer_list<const char *> keys)
{
    QJsonArray items;
    for (int n = 0, startAt = 0; n < pageLimit; ++n) {
        const QJsonObject page =
            m_http
                .expectOk(m_http.get(m_http.url(path, "startAt=" + QByteArray::number(startAt)
                                                          + "&maxResults=50")),
                          Scope::Project)
                .json()
                .object();
        const QJsonArray pageItems = firstArray(page, keys);
        for (const QJsonValue &item : pageItems)
            items.append(item);
        startAt += int(pageItems.size());
        const QJsonValue isLast = page.value(QLatin1String("isLast"));
        const QJsonValue total = page.value(QLatin1String("total"));
        if (pageItems.isEmpty() || isLast.toBool(false)
            || (isLast.isUndefined() && (!total.isDouble() || startAt >= total.toInteger()))) {
            break;
        }
    }
    return items;
}

// Lets the first failure out, so a result that is returned has passed every step: sign-in,
// project, priorities, issue type and required fields.
TrackerCheck JiraClient::check()
{
    TrackerCheck result;

    const QJsonObject myself =
        m_http.expectOk(m_http.get(m_http.url("/rest/api/2/myself")), Scope::Project)
            .json()
            .object();
    for (const char *key : {"displayName", "name", "emailAddress", "accountId"}) {
        result.user = myself.value(QLatin1String(key)).toString();
        if (!result.user.isEmpty())
            break;
    }

    const QByteArray key = encoded(m_profile.project);
    result.projectName =
        m_http.expectOk(m_http.get(m_http.url("/rest/api/2/project/" + key)), Scope::Project)
            .json()
            .object()
            .value(QLatin1String("name"))
            .toString();

    const QJsonArray priorities =
        m_http.expectOk(m_http.get(m_http.url("/rest/api/2/priority")), Scope::Project)
            .json()
            .array();
    for (const QJsonValue &value : priorities) {
        const QString name = value.toObject().value(QLatin1String("name")).toString();
        // The name stands in both places because create() sends a priority by its name.
        if (!name.isEmpty())
            result.priorities.append({name, name});
    }

    // The create-screen metadata per project and issue type: the one form both Cloud and Data
    // Center 9 still serve (the older createmeta?expand=projects.issuetypes.fields is gone from
    // Data Center 9). Cloud lists under "issueTypes" and "fields", Data Center under "values".
    QString bugTypeId;
    for (const QJsonValue &value :
         startAtPages("/rest/api/2/issue/createmeta/" + key + "/issuetypes",
                      {"issueTypes", "values", "createMetaIssueType"})) {
        const QJsonObject type = value.toObject();
        if (type.value(QLatin1String("name")).toString().compare(bugType, Qt::CaseInsensitive) == 0) {
            bugTypeId = type.value(QLatin1String("id")).toString();
            break;
        }
    }
    if (bugTypeId.isEmpty()) {
        m_http.raise(TrackerError::Kind::Refused,
                     QStringLiteral("В проекте \"%1\" нет типа задач \"%2\" (или ключу API "
                                    "нельзя их создавать), а баги создаются этим типом")
                         .arg(m_profile.project, bugType));
    }

    // What the program fills itself, or the server does (the reporter is the token's owner).
    static const QSet<QString> filled{
        QStringLiteral("project"),  QStringLiteral("issuetype"), QStringLiteral("summary"),
        QStringLiteral("description"), QStringLiteral("priority"), QStringLiteral("reporter"),
    };
    for (const QJsonValue &value :
         startAtPages("/rest/api/2/issue/createmeta/" + key + "/issuetypes/" + encoded(bugTypeId),
                      {"fields", "values", "results"})) {
        const QJsonObject field = value.toObject();
        QString id = field.value(QLatin1String("fieldId")).toString();
        if (id.isEmpty())
            id = field.value(QLatin1String("key")).toString();
        // What stays is what create() does not send although the server wants it: required,
        // without a default and not in the set above. A required "Team" is listed, a required
        // "summary" is not.
        if (!field.value(QLatin1String("required")).toBool()
            || field.value(QLatin1String("hasDefaultValue")).toBool() || filled.contains(id)) {
            continue;
        }
        const QString name = field.value(QLatin1String("name")).toString();
        result.requiredFields << (name.isEmpty() ? id : name);
    }
    return result;
}

QJsonArray JiraClient::searchIssues(const QString &jql)
{
    const QByteArray query = "jql=" + encoded(jql) + "&fields=description,attachment&maxResults=50";
    // `next`: the startAt of /search, or the nextPageToken of /search/jql.
    const auto fetch = [&](const QByteArray &next) {
        if (!m_searchJql) {
            ForgeHttp::Answer answer = m_http.get(
                m_http.url("/rest/api/2/search", query + "&startAt=" + (next.isEmpty() ? "0" : next)));
            if (answer.status != 410)
                return answer;
            // Falls through to the new endpoint in the same call, so the loop below never sees the
            // 410; the member keeps the choice for later searches.
            m_searchJql = true;
        }
        return m_http.get(m_http.url("/rest/api/2/search/jql",
                                     next.isEmpty() ? query : query + "&nextPageToken=" + next));
    };

    QJsonArray issues;
    QByteArray next;
    for (int n = 0; n < pageLimit; ++n) {
        const QJsonObject page = m_http.expectOk(fetch(next), Scope::Project).json().object();
        const QJsonArray pageIssues = page.value(QLatin1String("issues")).toArray();
        for (const QJsonValue &issue : pageIssues)
            issues.append(issue);
        if (pageIssues.isEmpty())
            break;
        if (m_searchJql) {
            next = encoded(page.value(QLatin1String("nextPageToken")).toString());
            if (next.isEmpty() || page.value(QLatin1String("isLast")).toBool(false))
                break;
        } else {
            // With startAt 50, 50 issues and total 120, seen is 100 and the next page starts
            // there. A missing total reads as 0 and ends the loop.
            const qint64 seen = page.value(QLatin1String("startAt")).toInteger() + pageIssues.size();
            if (seen >= page.value(QLatin1String("total")).toInteger())
                break;
            next = QByteArray::number(seen);
        }
    }
    return issues;
}

// Answers with the first issue whose description holds the bug's whole id line, after uploading
// the files it lacks; nullopt means no such issue was found. If an upload throws, no address is
// returned, and a later call can go on with what is still missing.
std::optional<QUrl> JiraClient::find(const TrackedBug &bug, AttachmentSet &files)
{
    const QString idLine = IssueIdLine::of(bug);
    // A phrase query, so that the words of the id are looked for together.
    const QString jql = QStringLiteral("project = %1 AND description ~ %2")
                            .arg(jqlString(m_profile.project),
                                 jqlString(QLatin1Char('"') + bug.id() + QLatin1Char('"')));
    // For the id ab12-13-2 the condition reads description ~ "\"ab12-13-2\"": the inner quotes
    // make the phrase, the outer ones the JQL literal.
    for (const QJsonValue &value : searchIssues(jql)) {
        const QJsonObject issue = value.toObject();
        const QJsonObject fields = issue.value(QLatin1String("fields")).toObject();
        if (!IssueIdLine::isIn(fields.value(QLatin1String("description")).toString(), idLine))
            continue;

        const QString key = issue.value(QLatin1String("key")).toString();
        QSet<QString> attached;
        for (const QJsonValue &a : fields.value(QLatin1String("attachment")).toArray())
            attached.insert(a.toObject().value(QLatin1String("filename")).toString());
        attach(key, files, attached);
        return browseUrl(key);
    }
    return std::nullopt;
}

void JiraClient::attach(const QString &issueKey, AttachmentSet &files, const QSet<QString> &attached)
{
    const QUrl url = m_http.url("/rest/api/2/issue/" + encoded(issueKey) + "/attachments");
    // A list of its own, so that leaveOut() below cannot disturb the loop.
    const QList<AttachmentSet::File> all = files.files();
    for (const AttachmentSet::File &file : all) {
        if (attached.contains(file.name))
            continue;
        try {
            // Jira refuses a multipart POST without it as a possible cross-site request.
            m_http.expectOk(m_http.postFile(url, file, {{"X-Atlassian-Token", "no-check"}}), Scope::Bug);
        } catch (const TrackerError &e) {
            // Only the rejection of this one file is swallowed: it is left out with the message as
            // the reason, and the rest go on. Any other kind, such as Unreachable, goes to the
            // caller although the issue already exists.
            if (e.kind() != TrackerError::Kind::Rejected)
                throw;
            files.leaveOut(file, e.message());
        }
    }
}

QUrl JiraClient::create(const TrackedBug &bug, const QString &priority, AttachmentSet &files)
{
    QJsonObject fields{
        {QLatin1String("project"), QJsonObject{{QLatin1String("key"), m_profile.project}}},
        {QLatin1String("summary"), bug.subject()},
        {QLatin1String("description"), bug.body()},
        {QLatin1String("issuetype"), QJsonObject{{QLatin1String("name"), bugType}}},
    };
    if (!priority.isEmpty())
        fields.insert(QLatin1String("priority"), QJsonObject{{QLatin1String("name"), priority}});

    const QJsonObject made =
        m_http
            .expectOk(m_http.postJson(m_http.url("/rest/api/2/issue"),
                                      QJsonDocument(QJsonObject{{QLatin1String("fields"), fields}})),
                      Scope::Bug)
            .json()
            .object();
    const QString key = made.value(QLatin1String("key")).toString();
    // The request was accepted, so the issue may exist although its key is unknown. Unreachable is
    // the kind that is tried again, and then find() can recognise the issue by its id line.
    if (key.isEmpty()) {
        m_http.raise(TrackerError::Kind::Unreachable, QStringLiteral("Jira не назвала ключ созданной задачи"));
    }
    attach(key, files, {});
    return browseUrl(key);
}

} // namespace kv
