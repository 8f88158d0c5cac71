/*
 * Files a bug as a Redmine issue: checks the account and project, looks for an issue already made,
 * uploads the pictures and posts the issue. Each answer first passes through judged, which throws
 * for the statuses that mean the same everywhere; the calling method then reads the rest by what
 * it asked for. The kind of an error steers what follows: a Rejected file is left out, other kinds
 * end the attempt. Creating does not look for an existing issue, so a caller that may have posted
 * before must search first.
 */
#include "tracker/RedmineClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv {

namespace {

// A body that is no JSON object gives an empty object, and the lookups on it then give empty text,
// an empty array or 0. Callers test the value they cannot do without, as upload does its token and
// create its issue number.
QJsonObject objectOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Counted in UTF-16 units, with the ellipsis on top: a text of 700 is shown as 501.
constexpr qsizetype errorsLimit = 500;

// Redmine's own reasons: {"errors": ["…", …]}.
QString serverErrors(const QByteArray &body)
{
    QStringList texts;
    for (const QJsonValue &e : objectOf(body).value(u"errors").toArray())
        if (e.isString())
            texts += e.toString();
    return texts.join(QStringLiteral("; "));
}

} // namespace

RedmineClient::RedmineClient(const TrackerProfile &profile, const QString &token, QNetworkAccessManager &network,
                             int timeoutMs)
    : m_profile(profile)
    , m_http(network, profile.server,
             QStringLiteral("Проект «%1» не найден в Redmine %2 (ответ 404).")
                 .arg(profile.project, profile.server.toString(QUrl::RemoveUserInfo)),
             std::chrono::milliseconds(timeoutMs))
{
    if (!token.isEmpty())
        m_http.setCredentials("X-Redmine-API-Key", token.toUtf8(), {token.toUtf8()});
    // Without the user info, so that a name or password in the address stays out of the message.
    // The lambda holds its own copy because it is called after the constructor has returned.
    const QString server = profile.server.toString(QUrl::RemoveUserInfo);
    m_http.setUnreachableWording([server](const QString &reason) {
        return QStringLiteral("Сервер %1 не ответил: %2.").arg(server, reason);
    });
}

QUrl RedmineClient::url(const QString &path, const QUrlQuery &query) const
{
    // The server may live below a path: "/redmine/" and "/issues.json" give
    // "/redmine/issues.json", the trailing slash cut so that it is not doubled.
    QUrl u = m_profile.server;
    QString base = u.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    u.setPath(base + path);
    u.setQuery(query);
    return u;
}

const RedmineClient::Answer &RedmineClient::judged(const Answer &answer) const
{
    using Kind = TrackerError::Kind;
    const QString server = m_profile.server.toString(QUrl::RemoveUserInfo);
    // Trouble that may pass, hence Unreachable and not Refused. A 404 falls through this method,
    // since it means a missing project to getJson, find and create but a rejected file to upload.
    if (answer.status >= 500 || answer.status == 429)
        m_http.raise(Kind::Unreachable,
                     QStringLiteral("Сервер %1 ответил ошибкой %2; отправка будет повторена.").arg(server).arg(answer.status),
                     &answer);
    if (answer.status == 401)
        m_http.raise(Kind::Refused,
                     QStringLiteral("Redmine %1 не принял ключ API (ответ 401): проверьте ключ в окне «Трекер».").arg(server));
    if (answer.status == 403)
        m_http.raise(Kind::Refused,
                     QStringLiteral("Redmine %1 отказал в доступе (ответ 403): у владельца ключа нет прав на "
                                    "проект «%2», или в Redmine выключен REST API.")
                         .arg(server, m_profile.project));
    if (answer.status >= 300 && answer.status < 400)
        m_http.raise(Kind::Refused,
                     QStringLiteral("Redmine %1 отправляет запросы на другой адрес (ответ %2): проверьте адрес "
                                    "проекта.")
                         .arg(server)
                         .arg(answer.status));
    return answer;
}

void RedmineClient::projectNotFound() const
{
    m_http.raise(TrackerError::Kind::Refused,
                 QStringLiteral("Проект «%1» не найден в Redmine %2 (ответ 404).")
                     .arg(m_profile.project, m_profile.server.toString(QUrl::RemoveUserInfo)));
}

RedmineClient::Answer RedmineClient::getJson(const QString &path, const QUrlQuery &query)
{
    // judged returns the very reference it was given, so the answer is kept by value: a reference
    // to a temporary would dangle after this statement.
    Answer answer = judged(m_http.get(url(path, query)));
    if (answer.status == 404)
        projectNotFound();
    if (answer.status != 200)
        reject(answer, QStringLiteral("запрос"));
    return answer;
}

void RedmineClient::reject(const Answer &answer, const QString &what) const
{
    // Blanked before it is cut to the length the tester can read, which could leave a piece of the key.
    QString errors = m_http.withoutSecrets(serverErrors(answer.body));
    if (errors.size() > errorsLimit)
        errors = errors.left(errorsLimit) + QChar(0x2026);
    m_http.raise(TrackerError::Kind::Rejected,
                 errors.isEmpty() ? QStringLiteral("Redmine не принял %1 (ответ %2).").arg(what).arg(answer.status)
                                  : QStringLiteral("Redmine не принял %1: %2").arg(what, errors));
}

TrackerCheck RedmineClient::check()
{
    TrackerCheck result;
    const QJsonObject user = objectOf(getJson(QStringLiteral("/users/current.json")).body).value(u"user").toObject();
    result.user = (user.value(u"firstname").toString() + u' ' + user.value(u"lastname").toString()).trimmed();
    const QString login = user.value(u"login").toString();
    if (!login.isEmpty())
        result.user = result.user.isEmpty() ? login : result.user + QStringLiteral(" (") + login + u')';
    const QJsonObject project =
        objectOf(getJson(QStringLiteral("/projects/%1.json").arg(m_profile.project)).body).value(u"project").toObject();
    result.projectName = project.value(u"name").toString();
    const QJsonArray priorities =
        objectOf(getJson(QStringLiteral("/enumerations/issue_priorities.json")).body).value(u"issue_priorities").toArray();
    for (const QJsonValue &p : priorities) {
        const QJsonObject o = p.toObject();
        // The flag is tested only when it is there, so a server that does not send it still offers
        // its priorities.
        if (o.contains(u"active") && !o.value(u"active").toBool())
            continue;
        result.priorities += TrackerPriority{QString::number(o.value(u"id").toInteger()), o.value(u"name").toString()};
    }
    return result;
}

std::optional<QUrl> RedmineClient::find(const TrackedBug &bug, AttachmentSet &)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("project_id"), m_profile.project);
    // Redmine lists only open issues unless told otherwise; without "*" a bug whose issue was
    // closed meanwhile would not be found and could be made twice.
    query.addQueryItem(QStringLiteral("status_id"), QStringLiteral("*"));
    query.addQueryItem(QStringLiteral("description"), QStringLiteral("~") + bug.idLine());
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("100"));
    // The query's own characters: '+' would be read as a blank, '~' and ':' pass as they are.
    QUrl u = url(QStringLiteral("/issues.json"));
    u.setQuery(query.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B")), QUrl::StrictMode);
    const Answer answer = judged(m_http.get(u));
    if (answer.status == 404)
        projectNotFound();
    if (answer.status != 200)
        reject(answer, QStringLiteral("поиск бага"));
    for (const QJsonValue &issue : objectOf(answer.body).value(u"issues").toArray()) {
        const QJsonObject o = issue.toObject();
        // The server matches any part of the text, so the exact line decides here. None means that
        // no issue in this one answer, of at most 100, carries it.
        if (bug.carriesId(o.value(u"description").toString()))
            return url(QStringLiteral("/issues/%1").arg(o.value(u"id").toInteger()));
    }
    return std::nullopt;
}

QString RedmineClient::upload(const AttachmentSet::File &file)
{
    const QString &name = file.name;
    // An earlier read may have left the device at its end, and the body would then go out cut or
    // empty. Rejected lets create leave out just this file.
    if (!file.device->seek(0))
        m_http.raise(TrackerError::Kind::Rejected,
                     QStringLiteral("Не удалось прочитать снимок «%1»: %2.").arg(name, file.device->errorString()));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("filename"), name);
    // The body is read from the file as it goes out, never whole into memory.
    const Answer answer =
        judged(m_http.postDevice(url(QStringLiteral("/uploads.json"), query), "application/octet-stream", file.device));
    if (answer.status != 201)
        reject(answer, QStringLiteral("файл «%1»").arg(name));
    const QString token = objectOf(answer.body).value(u"upload").toObject().value(u"token").toString();
    // Unreachable passes through the catch in create, so the attempt ends here instead of posting
    // an issue that lacks the picture.
    if (token.isEmpty())
        m_http.raise(TrackerError::Kind::Unreachable,
                     QStringLiteral("Redmine ответил на загрузку «%1» без её номера.").arg(name));
    return token;
}

QUrl RedmineClient::create(const TrackedBug &bug, const QString &priority, AttachmentSet &files)
{
    QJsonArray uploads;
    // Uploads come first because the issue names them by token. The loop runs over its own list,
    // so it holds even if leaveOut changes the set.
    const QList<AttachmentSet::File> all = files.files();
    for (const AttachmentSet::File &file : all) {
        QString token;
        try {
            token = upload(file);
        } catch (const TrackerError &e) {
            // A refused key or an unreachable server is not this file's trouble, so it ends the
            // attempt before the issue is asked for.
            if (e.kind() != TrackerError::Kind::Rejected)
                throw;
            files.leaveOut(file, e.message());
            continue;
        }
        uploads.append(QJsonObject{
            {QStringLiteral("token"), token},
            {QStringLiteral("filename"), file.name},
            {QStringLiteral("content_type"), file.contentType},
        });
    }
    QJsonObject issue{
        {QStringLiteral("project_id"), m_profile.project},
        {QStringLiteral("subject"), bug.subject()},
        {QStringLiteral("description"), bug.body()},
    };
    // check gives the ids as text: "4" goes out as the number 4, and text that is no number goes
    // as it is. An empty priority is left out, and the server's default applies.
    if (!priority.isEmpty()) {
        bool number = false;
        const qint64 id = priority.toLongLong(&number);
        issue.insert(QStringLiteral("priority_id"), number ? QJsonValue(id) : QJsonValue(priority));
    }
    if (!uploads.isEmpty())
        issue.insert(QStringLiteral("uploads"), uploads);
    const Answer answer = judged(m_http.postJson(url(QStringLiteral("/issues.json")),
                                                 QJsonDocument(QJsonObject{{QStringLiteral("issue"), issue}})));
    if (answer.status == 404)
        projectNotFound();
    if (answer.status != 201)
        reject(answer, QStringLiteral("баг %1").arg(bug.id()));
    const qint64 number = objectOf(answer.body).value(u"issue").toObject().value(u"id").toInteger();
    // A missing id reads as 0. The issue may exist by now, so this is Unreachable and not
    // Rejected: a later find can still meet it by the id line that body() puts last.
    if (number <= 0)
        m_http.raise(TrackerError::Kind::Unreachable,
                     QStringLiteral("Redmine ответил на баг %1 без номера задачи.").arg(bug.id()));
    return url(QStringLiteral("/issues/%1").arg(number));
}

} // namespace kv
