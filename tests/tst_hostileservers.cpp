// Every kind of tracker client against a stand-in server that misbehaves on purpose: a body
// without end, an answer a byte at a time, the key echoed back in every place an error text is
// made of, a Retry-After. What each must give: an Unreachable or Refused error with its reason,
// the memory of the process kept, the key in no message, the server's wait carried to the sender.
#include "RecordingHttpServer.h"

#include "tracker/AttachmentSet.h"
#include "tracker/GitLabClient.h"
#include "tracker/JiraClient.h"
#include "tracker/RedmineClient.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>

using namespace kv;
using Response = RecordingHttpServer::Response;
using namespace std::chrono_literals;

// These are the two axes of the table: which client is built, and which of its calls is made.
// Check ends in client->check(), which begins with a GET; Create ends in client->create(), which
// begins with a POST.
enum class Kind { Redmine, GitLab, Jira };
enum class Call { Check, Create };
// QTest keeps table cells as QMetaType values, so the columns' own types are declared here, at
// global scope, where the macro has to stand.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(Response)
Q_DECLARE_METATYPE(TrackerError::Kind)
Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)

namespace {

// Each with characters that percent-encoding changes, so that the encoded form is a form of its own.
const QString redmineKey = QStringLiteral("rm+KEY/3f2a9c0d");
const QString gitlabKey = QStringLiteral("glpat-SECRET+7f3a/9c");
// The account comes before the colon and the token after it. formsOf() looks for the token alone
// too, since it is still a secret without the account.
const QString jiraKey = QStringLiteral("tester@example.org:ATATT3xSECRET/jira");

// What the servers may be given back, in the cases the test echoes.
QString keyOf(Kind kind)
{
    switch (kind) {
    case Kind::Redmine: return redmineKey;
    case Kind::GitLab: return gitlabKey;
    case Kind::Jira: return jiraKey;
    }
    return {};
}

// The shapes in which the key could surface in a message. misbehaving() searches for the start of
// each.
QStringList formsOf(Kind kind)
{
    const QString key = keyOf(kind);
    // A '+' comes out as %2B, and as %2b once lowered. Lowering also changes the key's own
    // capitals, so masking by an exact comparison with one form would miss the other.
    QStringList forms{key, QString::fromLatin1(QUrl::toPercentEncoding(key)),
                      QString::fromLatin1(QUrl::toPercentEncoding(key)).toLower()};
    // Basic authentication sends "account:token" in Base64, so that text gives the key away as
    // surely as the plain one.
    if (kind == Kind::Jira) {
        forms << QString::fromLatin1(key.toUtf8().toBase64()) << key.section(u':', 1);
    }
    return forms;
}

// The client is handed the network manager by reference, so the caller declares the manager first
// and the client is destroyed before it.
std::unique_ptr<TrackerClient> clientFor(Kind kind, const QUrl &server, QNetworkAccessManager &network)
{
    // A silence far longer than the trickle's pauses: only the overall deadline can end it.
    constexpr auto silence = 5s;
    TrackerProfile profile;
    profile.server = server;
    switch (kind) {
    case Kind::Redmine:
        profile.kind = TrackerKind::Redmine;
        profile.project = QStringLiteral("game");
        // This constructor takes the silence as whole milliseconds, so 5 s becomes 5000; the other
        // two take the duration itself.
        return std::make_unique<RedmineClient>(profile, redmineKey, network, int(silence.count() * 1000));
    case Kind::GitLab:
        profile.kind = TrackerKind::GitLab;
        profile.project = QStringLiteral("games/arena");
        return std::make_unique<GitLabClient>(profile, gitlabKey, network, silence);
    case Kind::Jira:
        profile.kind = TrackerKind::Jira;
        profile.project = QStringLiteral("ARENA");
        return std::make_unique<JiraClient>(profile, jiraKey, network, silence);
    }
    return {};
}

// The one request each call starts with.
QPair<QByteArray, QByteArray> firstRequest(Kind kind, Call call)
{
    if (call == Call::Check) {
        switch (kind) {
        case Kind::Redmine: return {"GET", "/users/current.json"};
        case Kind::GitLab: return {"GET", "/api/v4/user"};
        case Kind::Jira: return {"GET", "/rest/api/2/myself"};
        }
    }
    switch (kind) {
    case Kind::Redmine: return {"POST", "/issues.json"};
    // The project set in clientFor() is part of this path, with its slash encoded so that it stays
    // one segment. Changing the project there means changing it here.
    case Kind::GitLab: return {"POST", "/api/v4/projects/games%2Farena/issues"};
    case Kind::Jira: return {"POST", "/rest/api/2/issue"};
    }
    return {};
}

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Redmine: return QStringLiteral("redmine");
    case Kind::GitLab: return QStringLiteral("gitlab");
    case Kind::Jira: return QStringLiteral("jira");
    }
    return {};
}

// Reads one figure in kB from the kernel's account of this process: "VmRSS:   12345 kB" gives
// 12345. Where the file or the field is absent it gives -1, so without /proc both readings are
// equal and the memory check compares 0.
qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The peak from here on: VmHWM set back to the present size, where the kernel allows it.
void resetPeak()
{
    // QFile buffers the write, which reaches the kernel when the object is destroyed on return,
    // before the call under test begins. Where it is refused, VmHWM keeps the peak of earlier
    // rows.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

Response json(int status, const QByteArray &body, QList<RecordingHttpServer::Header> headers = {})
{
    return Response::json(status, body, std::move(headers));
}

} // namespace

// One table-driven test: each row gets a server, a network manager and a client of its own, so
// nothing carries over from one misbehaviour to the next.
class TestHostileServers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Short, so that a server that never finishes costs the test a second and a half.
    void initTestCase() { qputenv("KVETCHPAD_TRACKER_DEADLINE_MS", "1500"); }

    // Thirteen rows for each of the three kinds, 39 in all. The first group tests limits on size
    // and time, the second the hiding of the key, the third the reading of Retry-After.
    void misbehaving_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Call>("call");
        QTest::addColumn<Response>("response");
        QTest::addColumn<TrackerError::Kind>("errorKind");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<std::optional<std::chrono::milliseconds>>("retryAfter");

        Response endless;
        endless.kind = Response::Kind::Endless;
        endless.headers = {{"Content-Type", "application/json"}};
        // Each byte in time for the silence the client allows, the whole far beyond the deadline.
        Response trickle = json(200, R"({"user":{"id":1,"login":"admin"},"id":1,"name":")" + QByteArray(200, 'a') + R"("})");
        trickle.kind = Response::Kind::Trickle;
        // The body is about 250 bytes, so at 200 ms a byte it would take some 50 s. The deadline
        // of 1.5 s ends it after a few bytes, while no pause comes near the 5 s of allowed
        // silence.
        trickle.trickleMs = 200;
        const std::optional<std::chrono::milliseconds> none;

        for (const Kind kind : {Kind::Redmine, Kind::GitLab, Kind::Jira}) {
            const QString name = kindName(kind);
            const QByteArray key = keyOf(kind).toUtf8();
            const QByteArray encoded = QUrl::toPercentEncoding(keyOf(kind)).toLower();
            // The kind's name in front keeps row names unique across the three passes, as in
            // "gitlab: a wait in seconds".
            const auto row = [&](const char *what, Call call, const Response &response, TrackerError::Kind errorKind,
                                 const QString &fragment, std::optional<std::chrono::milliseconds> wait) {
                QTest::newRow(qPrintable(name + QStringLiteral(": ") + QLatin1String(what)))
                    << kind << call << response << errorKind << fragment << wait;
            };
            row("a body without end", Call::Check, endless, TrackerError::Kind::Unreachable,
                QStringLiteral("ответ сервера слишком велик"), none);
            // One byte past the limit, the smallest body that has to be turned away.
            row("a length over the limit", Call::Check,
                json(200, QByteArray(ForgeHttp::answerLimit + 1, ' ')), TrackerError::Kind::Unreachable,
                QStringLiteral("ответ сервера слишком велик"), none);
            row("a byte at a time", Call::Check, trickle, TrackerError::Kind::Unreachable,
                QStringLiteral("не ответил вовремя"), none);

            row("the key in an error list", Call::Create,
                json(422, R"({"errors":["Key )" + key + R"( is not allowed here"]})"),
                TrackerError::Kind::Rejected, QStringLiteral("is not allowed here"), none);
            row("the key percent-encoded in an error list", Call::Create,
                json(422, R"({"errors":["/api?key=)" + encoded + R"( refused"]})"), TrackerError::Kind::Rejected,
                QStringLiteral("refused"), none);
            // The key starts at character 490. If the text were cut first, say at 500, and masked
            // afterwards, ten characters of the key would remain and a search for the whole key
            // would miss them.
            row("the key where a long text is cut", Call::Create,
                json(422, R"({"errors":[")" + QByteArray(490, 'x') + key + QByteArray(100000, 'y') + R"("]})"),
                TrackerError::Kind::Rejected, QStringLiteral("xxx"), none);
            row("the key in a server error", Call::Check,
                json(500, R"({"message":"token )" + key + R"( broke the server","errors":[")" + key + R"("]})"),
                TrackerError::Kind::Unreachable, {}, none);
            {
                Response plain;
                plain.status = 401;
                plain.headers = {{"Content-Type", "text/plain"}};
                plain.body = "Unauthorized: " + key;
                row("the key in a plain text refusal", Call::Check, plain, TrackerError::Kind::Refused, {}, none);
            }
            // The redirect has to end as Refused, and the address it names carries the key in
            // encoded form.
            row("the key in a redirect", Call::Check,
                json(302, "", {{"Location", "https://sso.example.org/login?key=" + encoded}}),
                TrackerError::Kind::Refused, {}, none);

            row("a wait in seconds", Call::Create, json(503, "", {{"Retry-After", "120"}}),
                TrackerError::Kind::Unreachable, {}, std::chrono::milliseconds(120s));
            // The wait is measured from the server's own Date header: 08:51:07 less 08:49:37 is 90
            // s. Against the local clock the moment would be long past.
            row("a wait as a date", Call::Check,
                json(429, "", {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}, {"Retry-After", "Sun, 06 Nov 1994 08:51:07 GMT"}}),
                TrackerError::Kind::Unreachable, {}, std::chrono::milliseconds(90s));
            // 864000 s is ten days, so the expected wait is the cap, not the figure sent.
            row("a wait of days", Call::Check, json(503, "", {{"Retry-After", "864000"}}),
                TrackerError::Kind::Unreachable, {}, ForgeHttp::longestRetryAfter);
            row("a wait that is no number", Call::Check, json(503, "", {{"Retry-After", "soon"}}),
                TrackerError::Kind::Unreachable, {}, none);
        }
    }

    void misbehaving()
    {
        QFETCH(Kind, kind);
        QFETCH(Call, call);
        QFETCH(Response, response);
        QFETCH(TrackerError::Kind, errorKind);
        QFETCH(QString, fragment);
        QFETCH(std::optional<std::chrono::milliseconds>, retryAfter);

        RecordingHttpServer server;
        const auto [method, target] = firstRequest(kind, call);
        server.on(method, target, response);
        QNetworkAccessManager network;
        const auto client = clientFor(kind, server.url(), network);
        TrackedBug bug;
        bug.listId = QStringLiteral("k3f9a7");
        bug.ordinal = 1;
        bug.description = QStringLiteral("Меч проходит сквозь стену");

        const qint64 before = statusKb("VmRSS");
        resetPeak();
        std::optional<TrackerError> error;
        try {
            if (call == Call::Check)
                client->check();
            else {
                // With no attachments create() begins with the POST that firstRequest() names.
                AttachmentSet noFiles(-1, {});
                client->create(bug, {}, noFiles);
            }
        } catch (const TrackerError &e) {
            // The error is copied out of the handler so that the peak is read before the checks
            // build any text.
            error = e;
        }
        const qint64 peak = statusKb("VmHWM");

        QVERIFY2(error, "no error");
        // One request also means that the client neither repeated the call by itself nor went on
        // to a further step.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(error->kind(), errorKind);
        QVERIFY2(error->message().contains(fragment), qPrintable(error->message()));
        // Eight characters are enough to count as a leak, so a key that was cut short is caught as
        // well as a whole one.
        for (const QString &form : formsOf(kind))
            QVERIFY2(!error->message().contains(form.left(8), Qt::CaseInsensitive), qPrintable(error->message()));
        QVERIFY2(error->message().size() < 1000, qPrintable(error->message().left(1000)));
        QCOMPARE(error->retryAfter(), retryAfter);
        // The limit is 50 MB of growth over the resident size before the call, which an answer
        // gathered without bound would pass.
        QVERIFY2(peak - before < 50 * 1024, qPrintable(QStringLiteral("%1 kB above the %2 kB before").arg(peak - before).arg(before)));
    }
};

// The clients need an event loop for the network but no display.
QTEST_GUILESS_MAIN(TestHostileServers)
#include "tst_hostileservers.moc"
