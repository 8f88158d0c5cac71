// The GitLab and Jira clients against a recording stand-in server on 127.0.0.1: the requests
// they send (method, target, headers, JSON, multipart parts and bytes) in the shapes the two
// trackers document, what they make of the documented answers, and the error kinds their
// refusals turn into.
#include "RecordingHttpServer.h"

#include "base/HeldFolder.h"
#include "tracker/AttachmentSet.h"
#include "tracker/GitLabClient.h"
#include "tracker/JiraClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace kv;
using Response = RecordingHttpServer::Response;

// The two Jira kinds go through one client class. They differ in the form of the token and in the
// answers the server is scripted with.
enum class Forge { GitLab, JiraCloud, JiraDataCenter };
Q_DECLARE_METATYPE(Forge)

namespace {

const QString gitlabToken = QStringLiteral("glpat-SECRET7f3a9c");
const QString jiraCloudToken = QStringLiteral("tester@example.org:ATATT3xSECRETjira");
const QString jiraDataCenterToken = QStringLiteral("NDE2SECRETpat");
// The slashes inside the project's path are percent-encoded, so that GitLab takes the whole path
// as one segment of the address. Kept in the encoded form because it is compared with request
// targets as they were sent.
const QByteArray gitlabProject = "/api/v4/projects/games%2Fkvetch%2Farena";

bool isJira(Forge forge)
{
    return forge != Forge::GitLab;
}

// The switch has no default, so that a compiler can warn when a Forge is added without a token.
// The empty string at the end is reached by no named value.
QString tokenFor(Forge forge)
{
    switch (forge) {
    case Forge::GitLab: return gitlabToken;
    case Forge::JiraCloud: return jiraCloudToken;
    case Forge::JiraDataCenter: return jiraDataCenterToken;
    }
    return {};
}

// Every form in which a token could leak: as typed, its parts, and as Basic auth carries it.
QStringList secretsOf(Forge forge)
{
    const QString token = tokenFor(forge);
    // The Base64 form of the whole token is, for Jira Cloud, exactly what follows "Basic " in the
    // header from authFor().
    QStringList out{token, QString::fromLatin1(token.toUtf8().toBase64())};
    if (token.contains(QLatin1Char(':')))
        out << token.section(QLatin1Char(':'), 1);
    // Jira Cloud yields three strings: the e-mail with the token, their Base64 form and the token
    // alone. The other two kinds have no colon in their tokens and yield two. The e-mail by itself
    // is not counted as a secret.
    return out;
}

// The one credential header a request must carry; verifyCredentials() compares name and value with
// each recorded request.
RecordingHttpServer::Header authFor(Forge forge)
{
    switch (forge) {
    case Forge::GitLab: return {"PRIVATE-TOKEN", gitlabToken.toUtf8()};
    // Basic authentication encodes user and password joined by a colon, which is already the form
    // this token is typed in, so it is encoded whole.
    case Forge::JiraCloud: return {"Authorization", "Basic " + jiraCloudToken.toUtf8().toBase64()};
    case Forge::JiraDataCenter: return {"Authorization", "Bearer " + jiraDataCenterToken.toUtf8()};
    }
    return {};
}

// Builds a client the way a saved profile would. The default timeout is generous, so that a slow
// machine does not turn an ordinary row into a timeout; the rows about waiting pass their own.
std::unique_ptr<TrackerClient> clientFor(Forge forge, const QUrl &server,
                                         QNetworkAccessManager &network,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    TrackerProfile profile;
    profile.server = server;
    if (forge == Forge::GitLab) {
        profile.kind = TrackerKind::GitLab;
        profile.project = QStringLiteral("games/kvetch/arena");
        return std::make_unique<GitLabClient>(profile, gitlabToken, network, timeout);
    }
    profile.kind = TrackerKind::Jira;
    profile.project = QStringLiteral("ARENA");
    // Nothing in the profile says whether this is Cloud or Data Center: the kind is Jira for both,
    // so the client has just the token and the server's answers to tell them apart.
    return std::make_unique<JiraClient>(profile, tokenFor(forge), network, timeout);
}

// `paths`: files of one folder, as the bug's record describes them; a missing one as an empty
// file would be, so that sending finds it gone.
QList<TrackedFile> describedFiles(const QStringList &paths)
{
    QList<TrackedFile> files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // Opened anew for each path and released at the end of the round; the description is taken
        // through the folder's descriptor while it is held.
        std::shared_ptr<const HeldFolder> folder;
        if (HeldFolder::open(info.absolutePath(), folder) != 0)
            qFatal("cannot open %s", qPrintable(info.absolutePath()));
        // A missing file gets its name, size 0 and the checksum of no bytes, the same three values
        // an existing file is described by, so the bug lists it like any other and its absence
        // comes up during sending.
        files += info.exists() ? AttachmentSet::describe(folder->fd(), info.fileName())
                               : TrackedFile{info.fileName(), 0, QCryptographicHash::hash({}, AttachmentSet::checksumAlgorithm).toHex()};
    }
    return files;
}

// The bug's files opened for one attempt, as the sender opens them.
struct OpenedFiles {
    // Declared before the set and therefore destroyed after it. The set is handed a bare
    // descriptor of this folder, which must stay open for as long as the set may read files
    // through it.
    std::shared_ptr<const HeldFolder> folder;
    std::unique_ptr<AttachmentSet> set;

    // The folder must be the one the bug's files were described from, because they are described
    // by file name without a path.
    OpenedFiles(const QString &folderPath, const TrackedBug &bug)
    {
        if (HeldFolder::open(folderPath, folder) != 0)
            qFatal("cannot open %s", qPrintable(folderPath));
        set = std::make_unique<AttachmentSet>(folder->fd(), bug.attachments);
    }
};

// Bugs that differ by ordinal alone, so their ids share a beginning: 2 gives k3f9a7-2 and 21 gives
// k3f9a7-21. The find rows depend on the first being a prefix of the second.
TrackedBug sampleBug(int ordinal, const QStringList &attachments = {})
{
    TrackedBug bug;
    bug.listId = QStringLiteral("k3f9a7");
    bug.ordinal = ordinal;
    bug.list = {QStringLiteral("13"), QStringLiteral("Арена"), QStringLiteral("Ия Тестерова"),
                QStringLiteral("16.12.2026")};
    // The line break and the Cyrillic letters have to come through the JSON unchanged, since
    // create() compares the whole body.
    bug.description = QStringLiteral("Меч проходит сквозь стену\nУ ворот замка, второй уровень");
    bug.severity = Severity::Serious;
    bug.attachments = describedFiles(attachments);
    return bug;
}

// Anything that is not an array is written as an object, so a null or a plain number would come
// out as {}. The callers pass arrays and objects.
QByteArray compact(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The documented answers "Проверить" reads. Jira Cloud lists its create metadata under
// "issueTypes" / "fields", Data Center under "values", paged.
void scriptCheck(Forge forge, RecordingHttpServer &server)
{
    if (forge == Forge::GitLab) {
        // The cookie comes with the answer to the first request of a check, so a client that kept
        // cookies would show it in the requests after it, where verifyCredentials() looks for one.
        server.on("GET", "/api/v4/user",
                  Response::json(200, R"({"id":7,"username":"iya","name":"Ия Тестерова","state":"active"})",
                                 {{"Set-Cookie", "_gitlab_session=5e1f; path=/; HttpOnly"}}));
        // The second page is announced by X-Next-Page, and an empty value there ends the list. A
        // client that stopped after one page would miss the third label.
        server.on("GET", gitlabProject + "/labels?per_page=100&page=1",
                  Response::json(200, R"([{"id":1,"name":"P1","color":"#d9534f"},{"id":2,"name":"P2","color":"#f0ad4e"}])",
                                 {{"X-Next-Page", "2"}, {"X-Page", "1"}}));
        server.on("GET", gitlabProject + "/labels?per_page=100&page=2",
                  Response::json(200, R"([{"id":3,"name":"косметика","color":"#5cb85c"}])",
                                 {{"X-Next-Page", ""}, {"X-Page", "2"}}));
        // Registered after the labels because a target is matched by its beginning, and this
        // address begins both label targets. Placed first, it would answer them with the project's
        // object.
        server.on("GET", gitlabProject,
                  Response::json(200, R"({"id":42,"name":"arena","name_with_namespace":"games / kvetch / arena","path_with_namespace":"games/kvetch/arena"})"));
        return;
    }
    server.on("GET", "/rest/api/2/myself",
              Response::json(200, R"({"accountId":"5b10a2844c20165700ede21g","emailAddress":"tester@example.org","displayName":"Ия Тестерова","active":true})",
                             // A session cookie sent back would make Jira apply its cross-site check.
                             {{"Set-Cookie", "JSESSIONID=7A1B; Path=/; HttpOnly"},
                              {"Set-Cookie", "atlassian.xsrf.token=B2C3; Path=/"}}));
    server.on("GET", "/rest/api/2/project/ARENA",
              Response::json(200, R"({"id":"10000","key":"ARENA","name":"Арена"})"));
    // The ids are numbers while the names are words, which lets check() see that the client hands
    // out names in both places.
    server.on("GET", "/rest/api/2/priority",
              Response::json(200, R"([{"id":"1","name":"Highest"},{"id":"3","name":"Medium"},{"id":"5","name":"Lowest"}])"));
    if (forge == Forge::JiraCloud) {
        // Of these fields only "Платформа" should be reported. Summary, issuetype, project and
        // reporter are required too but are not for the user to supply in the profile, components
        // has a default, and labels is optional.
        server.on("GET", "/rest/api/2/issue/createmeta/ARENA/issuetypes/10004?",
                  Response::json(200, R"({"startAt":0,"maxResults":50,"total":6,"fields":[
                      {"fieldId":"summary","key":"summary","name":"Summary","required":true,"hasDefaultValue":false},
                      {"fieldId":"issuetype","key":"issuetype","name":"Issue Type","required":true,"hasDefaultValue":false},
                      {"fieldId":"project","key":"project","name":"Project","required":true,"hasDefaultValue":false},
                      {"fieldId":"reporter","key":"reporter","name":"Reporter","required":true,"hasDefaultValue":false},
                      {"fieldId":"customfield_10050","key":"customfield_10050","name":"Платформа","required":true,"hasDefaultValue":false},
                      {"fieldId":"components","key":"components","name":"Components","required":true,"hasDefaultValue":true},
                      {"fieldId":"labels","key":"labels","name":"Labels","required":false,"hasDefaultValue":false}]})"));
        // The question mark ends the path, so this entry does not catch the requests for
        // issuetypes/10004. Task stands before Bug, so a client taking the first type would ask
        // for the fields of 10001 and find no answer scripted.
        server.on("GET", "/rest/api/2/issue/createmeta/ARENA/issuetypes?",
                  Response::json(200, R"({"startAt":0,"maxResults":50,"total":2,"issueTypes":[
                      {"id":"10001","name":"Task","subtask":false},{"id":"10004","name":"Bug","subtask":false}]})"));
        return;
    }
    // The id 1 comes from the second page of types below. Priority is required but has a default,
    // so "Среда" is the one field left to report.
    server.on("GET", "/rest/api/2/issue/createmeta/ARENA/issuetypes/1?",
              Response::json(200, R"({"maxResults":50,"startAt":0,"total":3,"isLast":true,"values":[
                  {"fieldId":"summary","name":"Summary","required":true,"hasDefaultValue":false},
                  {"fieldId":"customfield_10200","name":"Среда","required":true,"hasDefaultValue":false},
                  {"fieldId":"priority","name":"Priority","required":true,"hasDefaultValue":true}]})"));
    // The client asks for 50 entries and gets one, with isLast false. The next request must
    // therefore start at 0 + 1 = 1, from the entries received; a step of 50 would skip Bug. The
    // trailing ampersand keeps startAt=0 from matching longer numbers.
    server.on("GET", "/rest/api/2/issue/createmeta/ARENA/issuetypes?startAt=0&",
              Response::json(200, R"({"maxResults":1,"startAt":0,"total":2,"isLast":false,"values":[{"id":"3","name":"Task"}]})"));
    server.on("GET", "/rest/api/2/issue/createmeta/ARENA/issuetypes?startAt=1&",
              Response::json(200, R"({"maxResults":1,"startAt":1,"total":2,"isLast":true,"values":[{"id":"1","name":"Bug"}]})"));
}

// One issue as the search answers it.
QJsonObject issueJson(Forge forge, int number, const QString &description,
                      const QStringList &attached = {})
{
    // The attached names are not used here: a GitLab issue shows its pictures as links inside the
    // description.
    if (forge == Forge::GitLab) {
        // The two numbers differ on purpose of the format: issue 2 has id 1002 and iid 2, and the
        // address people open is built on iid. That address is given complete, so the client has
        // nothing to resolve against the server.
        return {{"id", 1000 + number},
                {"iid", number},
                {"title", "[13-x] ..."},
                {"description", description},
                {"web_url", QStringLiteral("https://gitlab.example.org/games/kvetch/arena/-/issues/%1").arg(number)}};
    }
    QJsonArray attachments;
    // Each entry has the same id and size, and the size 10 fits neither test picture. The rows
    // that expect no upload thus hold only if attachments are recognised by file name.
    for (const QString &name : attached)
        attachments.append(QJsonObject{{"id", "1"}, {"filename", name}, {"size", 10}});
    // No address for people is included, so the client has to build /browse/ARENA-2 from the key.
    return {{"id", QString::number(10000 + number)},
            {"key", QStringLiteral("ARENA-%1").arg(number)},
            {"fields", QJsonObject{{"description", description}, {"attachment", attachments}}}};
}

// The search answering `issues`; Jira Cloud's old search answers 410 Gone when `searchGone`.
void scriptFind(Forge forge, RecordingHttpServer &server, const QJsonArray &issues, bool searchGone = false)
{
    // One entry serves any query; what was asked is checked afterwards in find() from the recorded
    // request.
    if (forge == Forge::GitLab) {
        server.on("GET", gitlabProject + "/issues?", Response::json(200, compact(issues)));
        return;
    }
    if (searchGone) {
        // The question mark keeps this entry from catching search/jql, so the 410 answers the old
        // search and the new one gets the issues.
        server.on("GET", "/rest/api/2/search?",
                  Response::json(410, R"({"errorMessages":["The requested API has been removed. Please migrate to the /rest/api/2/search/jql API."],"errors":{}})"));
        server.on("GET", "/rest/api/2/search/jql?",
                  Response::json(200, compact(QJsonObject{{"issues", issues}, {"isLast", true}})));
        return;
    }
    // The total equals the number of issues sent, so the first page is also the last.
    server.on("GET", "/rest/api/2/search?",
              Response::json(200, compact(QJsonObject{{"startAt", 0}, {"maxResults", 50},
                                                      {"total", issues.size()}, {"issues", issues}})));
}

// The documented answers of an upload and an issue made.
void scriptCreate(Forge forge, RecordingHttpServer &server)
{
    if (forge == Forge::GitLab) {
        // Marked as usable once: the first upload consumes it and the second falls through to the
        // next entry for the same target. The two answers carry different links, which lets
        // create() check that the description keeps the order of the pictures.
        Response first = Response::json(201, R"j({"id":5,"alt":"shot 1","url":"/uploads/66dbcd21/shot 1.png","full_path":"/-/project/42/uploads/66dbcd21/shot 1.png","markdown":"![shot 1](/uploads/66dbcd21/shot 1.png)"})j");
        first.once = true;
        server.on("POST", gitlabProject + "/uploads", first);
        // This entry is not used up. It answers the second upload in create(), and the one upload
        // that follows a refused one or a missing file would still find an answer too.
        server.on("POST", gitlabProject + "/uploads",
                  Response::json(201, R"j({"id":6,"alt":"Снимок 2 #марк","url":"/uploads/77aa/Снимок 2 #марк.png","markdown":"![Снимок 2 #марк](/uploads/77aa/Снимок 2 #марк.png)"})j"));
        server.on("POST", gitlabProject + "/issues",
                  Response::json(201, R"({"id":1009,"iid":9,"project_id":42,"title":"t","web_url":"https://gitlab.example.org/games/kvetch/arena/-/issues/9"})"));
        return;
    }
    // Must come before the issue entry below, whose target is a prefix of this one and would
    // otherwise answer an attachment with a new issue.
    server.on("POST", "/rest/api/2/issue/ARENA-9/attachments",
              Response::json(200, R"([{"id":"10100","filename":"x.png","size":1}])"));
    // The address in self leads to the REST resource, not to a page for people; the tests expect
    // the link made from the key instead.
    server.on("POST", "/rest/api/2/issue",
              Response::json(201, R"({"id":"10009","key":"ARENA-9","self":"http://127.0.0.1/rest/api/2/issue/10009"})"));
}

// Gives no bytes when the file cannot be opened, which differs from what a correct upload of the
// test pictures contains, so the comparison fails instead of the read.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Selects which method of the client errors() calls.
enum class Call { Check, Find, Create };

// One failure and what the client must make of it. The defaults describe a failure scripted on the
// running server; the other setups break the connection before any answer and leave method, prefix
// and response alone.
struct ErrorCase {
    Forge forge = Forge::GitLab;
    Call call = Call::Check;
    QByteArray method;       // the request that fails
    QByteArray targetPrefix; // empty: no scripted failure (see `setup`)
    Response response;
    TrackerError::Kind kind = TrackerError::Kind::Refused;
    // When empty, the search for it in the message succeeds at once, so just the error's kind and
    // the absence of secrets are checked.
    QString fragment; // the server's own text, which the message must carry
    // Server keeps the address of the recording server, ClosedPort changes its port to one nobody
    // listens on, and PlainHttpElsewhere replaces the address with one off this machine.
    enum class Setup { Server, ClosedPort, PlainHttpElsewhere } setup = Setup::Server;
    std::chrono::milliseconds timeout = std::chrono::seconds(20);
};

} // namespace

Q_DECLARE_METATYPE(ErrorCase)

class TestForgeClients : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shot;   // a screenshot
    QString m_marked; // its marked copy, with an odd name

private Q_SLOTS:
    // Qt Test runs this once before the test functions, and a failure here keeps them from
    // running. The tests read the two pictures and do not change them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_shot = m_dir.filePath(QStringLiteral("shot 1.png"));
        m_marked = m_dir.filePath(QStringLiteral("Снимок 2 #марк.png"));
        // Large enough to cross many socket reads; random so that a lost or repeated block shows.
        for (const auto &[path, size] : {std::pair{m_shot, 1'500'000}, std::pair{m_marked, 70'001}}) {
            // The length is given so that exactly the eight signature bytes are taken. The loop
            // below starts at 8 and leaves them in place, filling the rest after the resize.
            QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
            bytes.resize(size);
            // Seeded with the file's size, so the bytes are the same in every run and a failure
            // can be repeated, while the two pictures still differ from each other.
            QRandomGenerator generator{quint32(size)};
            for (qsizetype i = 8; i < bytes.size(); ++i)
                bytes[i] = char(generator.bounded(256));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
    }

    void check_data()
    {
        QTest::addColumn<Forge>("forge");
        // The complete list in the order sent, so a request too many fails a row just as a missing
        // one does.
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QStringList>("priorities");
        QTest::addColumn<QStringList>("requiredFields");

        // GitLab reports no required fields, hence the empty last column. The user is shown as the
        // name with the username in brackets.
        QTest::newRow("gitlab: user, project, labels over two pages")
            << Forge::GitLab
            << QList<QByteArray>{"GET /api/v4/user", "GET " + gitlabProject,
                                 "GET " + gitlabProject + "/labels?per_page=100&page=1",
                                 "GET " + gitlabProject + "/labels?per_page=100&page=2"}
            << QStringLiteral("Ия Тестерова (@iya)") << QStringLiteral("games / kvetch / arena")
            << QStringList{"P1", "P2", "косметика"} << QStringList{};
        QTest::newRow("jira cloud: e-mail and API token, create metadata per issue type")
            << Forge::JiraCloud
            << QList<QByteArray>{"GET /rest/api/2/myself", "GET /rest/api/2/project/ARENA",
                                 "GET /rest/api/2/priority",
                                 "GET /rest/api/2/issue/createmeta/ARENA/issuetypes?startAt=0&maxResults=50",
                                 "GET /rest/api/2/issue/createmeta/ARENA/issuetypes/10004?startAt=0&maxResults=50"}
            << QStringLiteral("Ия Тестерова") << QStringLiteral("Арена")
            << QStringList{"Highest", "Medium", "Lowest"} << QStringList{"Платформа"};
        // The second types request starts at 1 because the first page held one entry, and the
        // fields are then asked for with the id of Bug found there.
        QTest::newRow("jira data center: personal access token, paged issue types")
            << Forge::JiraDataCenter
            << QList<QByteArray>{"GET /rest/api/2/myself", "GET /rest/api/2/project/ARENA",
                                 "GET /rest/api/2/priority",
                                 "GET /rest/api/2/issue/createmeta/ARENA/issuetypes?startAt=0&maxResults=50",
                                 "GET /rest/api/2/issue/createmeta/ARENA/issuetypes?startAt=1&maxResults=50",
                                 "GET /rest/api/2/issue/createmeta/ARENA/issuetypes/1?startAt=0&maxResults=50"}
            << QStringLiteral("Ия Тестерова") << QStringLiteral("Арена")
            << QStringList{"Highest", "Medium", "Lowest"} << QStringList{"Среда"};
    }

    void check()
    {
        QFETCH(Forge, forge);
        QFETCH(QList<QByteArray>, requests);
        RecordingHttpServer server;
        QVERIFY(server.isListening());
        scriptCheck(forge, server);
        QNetworkAccessManager network;

        // The client lives just for this statement; the result is held by value and does not need
        // it afterwards.
        const TrackerCheck result = clientFor(forge, server.url(), network)->check();

        // Compared before the result, since a wrong request is the likelier explanation of a wrong
        // result and its text is shown in the failure.
        QCOMPARE(server.methodsAndTargets(), requests);
        verifyCredentials(forge, server);
        QTEST(result.user, "user");
        QTEST(result.projectName, "projectName");
        QStringList priorities;
        for (const TrackerPriority &p : result.priorities) {
            // Were the number used as id for Jira, "1" would stand against "Highest" here.
            QCOMPARE(p.id, p.name); // a label's or priority's name is what the profile keeps
            priorities << p.name;
        }
        QTEST(priorities, "priorities");
        QTEST(result.requiredFields, "requiredFields");
    }

    void find_data()
    {
        QTest::addColumn<Forge>("forge");
        QTest::addColumn<QList<int>>("issues");        // the ordinals whose issues the search returns
        QTest::addColumn<QStringList>("attached");     // the pictures the found Jira issue has
        QTest::addColumn<bool>("searchGone");
        QTest::addColumn<QString>("url");
        // Empty where find must attach nothing, which is as much a part of the row as a name would
        // be.
        QTest::addColumn<QByteArrayList>("uploaded");  // pictures attached by find (Jira)

        const QString gitlabIssue2 = QStringLiteral("https://gitlab.example.org/games/kvetch/arena/-/issues/2");
        const QByteArrayList none;
        // Data Center is left out of this loop and has its own row below, since the old search
        // answers both Jira kinds alike here.
        for (Forge forge : {Forge::GitLab, Forge::JiraCloud}) {
            const QString prefix = forge == Forge::GitLab ? "gitlab" : "jira";
            // The Jira link is kept relative because the server's port is known only once it runs;
            // find() completes it.
            const QString url = forge == Forge::GitLab ? gitlabIssue2 : QStringLiteral("/browse/ARENA-2");
            const QStringList both{"shot 1.png", "Снимок 2 #марк.png"};
            // Issue 21 comes first and its text contains k3f9a7-2 as the start of k3f9a7-21. The
            // client must pass over it and take the second issue.
            QTest::addRow("%s: the bug's issue after one whose id it prefixes", qPrintable(prefix))
                << forge << QList<int>{21, 2} << both << false << url << none;
            // The same near miss with nothing behind it: the empty address stands for no issue
            // found.
            QTest::addRow("%s: only an issue whose id it prefixes", qPrintable(prefix))
                << forge << QList<int>{21} << both << false << QString() << none;
            QTest::addRow("%s: nothing found", qPrintable(prefix))
                << forge << QList<int>{} << both << false << QString() << none;
        }
        QTest::newRow("jira cloud: old search gone, the new one asked")
            << Forge::JiraCloud << QList<int>{2} << QStringList{"shot 1.png", "Снимок 2 #марк.png"}
            << true << QStringLiteral("/browse/ARENA-2") << none;
        // The issue has the first picture alone, so find must attach the second one before it
        // reports the issue. Otherwise the picture would be lost, as a found issue is not created
        // again.
        QTest::newRow("jira: issue made, killed before its marked copy was attached")
            << Forge::JiraDataCenter << QList<int>{2} << QStringList{"shot 1.png"} << false
            << QStringLiteral("/browse/ARENA-2") << QByteArrayList{"Снимок 2 #марк.png"};
    }

    void find()
    {
        QFETCH(Forge, forge);
        QFETCH(QList<int>, issues);
        QFETCH(QStringList, attached);
        QFETCH(bool, searchGone);
        QFETCH(QString, url);
        QFETCH(QByteArrayList, uploaded);

        // The bug searched for is number 2 with both pictures, whatever issues the row lets the
        // server return.
        const TrackedBug bug = sampleBug(2, {m_shot, m_marked});
        QJsonArray answer;
        for (int ordinal : issues) {
            // The description is the body of a bug with that ordinal, so it is recognised by the
            // text the client itself would have written.
            QString description = sampleBug(ordinal).body();
            // The link to a picture follows the body as it does in a created issue, so a
            // description equal to the bare body cannot be what the client waits for.
            if (forge == Forge::GitLab)
                description += QStringLiteral("\n\n![shot 1](/uploads/66dbcd21/shot 1.png)");
            answer.append(issueJson(forge, ordinal, description, attached));
        }
        RecordingHttpServer server;
        scriptFind(forge, server, answer, searchGone);
        // Scripted for every row, also those that expect no upload. An unwanted one would then
        // succeed quietly and be caught by the comparison of posted names at the end.
        server.on("POST", "/rest/api/2/issue/ARENA-2/attachments",
                  Response::json(200, R"([{"id":"10101","filename":"x.png"}])"));
        QNetworkAccessManager network;

        OpenedFiles files(m_dir.path(), bug);
        const std::optional<QUrl> found = clientFor(forge, server.url(), network)->find(bug, *files.set);

        const QUrl expected = url.startsWith('/') ? server.url().resolved(QUrl(url)) : QUrl(url);
        // A result without a value becomes an empty address, which equals the empty one in the
        // rows where nothing is to be found.
        QCOMPARE(found.value_or(QUrl()), expected);
        verifyCredentials(forge, server);

        // The search is the first request. When the old address is gone, that first one got the
        // 410 and the search that counts is the second.
        const RecordingHttpServer::Request &search = server.requests().at(searchGone ? 1 : 0);
        if (forge == Forge::GitLab) {
            QCOMPARE(search.path(), gitlabProject + "/issues");
            QCOMPARE(search.queryItem("search"), bug.id());
            QCOMPARE(search.queryItem("in"), QStringLiteral("description"));
        } else {
            QCOMPARE(search.path(),
                     searchGone ? QByteArray("/rest/api/2/search/jql") : QByteArray("/rest/api/2/search"));
            // Without the C++ escapes the last part reads description ~ "\"k3f9a7-2\"". The inner
            // quotes ask Jira for the exact phrase, so the id is not split into words at the
            // hyphen.
            QCOMPARE(search.queryItem("jql"),
                     QStringLiteral("project = \"ARENA\" AND description ~ \"\\\"k3f9a7-2\\\"\""));
            // The description is needed to tell the bug from one whose id it prefixes, the
            // attachments to see which pictures are still missing.
            QCOMPARE(search.queryItem("fields"), QStringLiteral("description,attachment"));
        }

        QByteArrayList posted;
        for (const RecordingHttpServer::Request &r : server.requests()) {
            if (r.method != "POST")
                continue;
            // Jira refuses an attachment from a form upload without this header as a possible
            // cross-site request.
            QCOMPARE(r.header("X-Atlassian-Token"), QByteArray("no-check"));
            QCOMPARE(r.parts.size(), 1);
            posted << r.parts[0].fileName;
            // The marked copy is the one picture that a row leaves to be attached, so its bytes
            // can be named here directly.
            QCOMPARE(r.parts[0].bytes, fileBytes(m_marked));
        }
        QCOMPARE(posted, uploaded);
    }

    // A file the server refuses for its size, or one gone from the folder since the save, stays
    // out; the issue is made with the rest and the notes say which file and why.
    void leftOutFiles_data()
    {
        QTest::addColumn<Forge>("forge");
        // Selects between two failures at different ends: the server answers 413, or the file is
        // missing when the client wants to read it.
        QTest::addColumn<bool>("tooLarge"); // else a picture of the bug is gone
        QTest::addColumn<QString>("note");
        // The beginning of the note, compared with startsWith(), so the reason that may follow is
        // left free.
        QTest::newRow("gitlab: upload too large") << Forge::GitLab << true << QStringLiteral("снимок shot 1.png не принят трекером");
        QTest::newRow("jira: attachment too large") << Forge::JiraDataCenter << true << QStringLiteral("снимок shot 1.png не принят трекером");
        QTest::newRow("gitlab: picture gone") << Forge::GitLab << false << QStringLiteral("снимок gone.png удалён из папки отчёта");
        QTest::newRow("jira: picture gone") << Forge::JiraCloud << false << QStringLiteral("снимок gone.png удалён из папки отчёта");
    }

    void leftOutFiles()
    {
        QFETCH(Forge, forge);
        QFETCH(bool, tooLarge);
        QFETCH(QString, note);
        RecordingHttpServer server;
        const QByteArray uploadTarget = isJira(forge) ? QByteArray("/rest/api/2/issue/ARENA-9/attachments")
                                                      : gitlabProject + "/uploads";
        if (tooLarge) {
            // Registered before the usual answers and usable once: the first upload gets the 413,
            // and the second reaches the entries of scriptCreate() and is accepted.
            Response refused = Response::json(413, R"({"message":"413 Request Entity Too Large"})");
            refused.once = true;
            server.on("POST", uploadTarget, refused);
        }
        scriptCreate(forge, server);
        QStringList pictures{m_shot, m_marked};
        // Put in front, so that the missing file is met first and the two that exist must still be
        // sent after it.
        if (!tooLarge)
            pictures.prepend(m_dir.filePath("gone.png"));
        const TrackedBug bug = sampleBug(2, pictures);
        OpenedFiles opened(m_dir.path(), bug);
        QNetworkAccessManager network;

        // A valid address here shows that a picture left out does not undo the issue; the empty
        // argument means no priority is asked for.
        const QUrl made = clientFor(forge, server.url(), network)->create(bug, {}, *opened.set);

        QVERIFY(made.isValid());
        QCOMPARE(opened.set->notes().size(), 1);
        QVERIFY2(opened.set->notes()[0].startsWith(note), qPrintable(opened.set->notes()[0]));
        QByteArrayList uploaded;
        // Collected by target, because the place of the uploads among the requests differs: before
        // the issue for GitLab, after it for Jira.
        for (const RecordingHttpServer::Request &r : server.requests())
            if (r.target == uploadTarget && !r.parts.isEmpty())
                uploaded << r.parts[0].bytes;
        QCOMPARE(uploaded.size(), 2); // with a refusal, the refused one and the one after it
        // Holds in both cases: the marked copy is last in the list, whether the first picture was
        // refused or gone.png was skipped before it.
        QCOMPARE(uploaded.last(), fileBytes(m_marked));
        if (!tooLarge)
            QCOMPARE(uploaded.first(), fileBytes(m_shot));
    }

    void create_data()
    {
        QTest::addColumn<Forge>("forge");
        QTest::addColumn<QString>("priority");
        QTest::newRow("gitlab, severity mapped to a label") << Forge::GitLab << QStringLiteral("P1");
        // With no priority the field must be absent from the JSON, not present and empty.
        QTest::newRow("gitlab, no label") << Forge::GitLab << QString();
        QTest::newRow("jira cloud, severity mapped to a priority") << Forge::JiraCloud << QStringLiteral("Highest");
        QTest::newRow("jira data center, the tracker's default priority") << Forge::JiraDataCenter << QString();
    }

    void create()
    {
        QFETCH(Forge, forge);
        QFETCH(QString, priority);
        const TrackedBug bug = sampleBug(2, {m_shot, m_marked});
        RecordingHttpServer server;
        scriptCreate(forge, server);
        QNetworkAccessManager network;

        OpenedFiles opened(m_dir.path(), bug);
        const QUrl made = clientFor(forge, server.url(), network)->create(bug, priority, *opened.set);
        // A note is written for a picture that stays out, so none means both were taken.
        QVERIFY(opened.set->notes().isEmpty());

        verifyCredentials(forge, server);
        const QList<RecordingHttpServer::Request> &requests = server.requests();
        // Two pictures and one issue. A GET or a repeated upload would raise the number.
        QCOMPARE(requests.size(), 3);
        for (const RecordingHttpServer::Request &r : requests)
            QCOMPARE(r.method, QByteArray("POST"));

        // GitLab: both uploads, then the issue; Jira: the issue, then both attachments.
        const int issueAt = isJira(forge) ? 0 : 2;
        // The order follows from how pictures are tied to an issue. GitLab's description needs the
        // links from the uploads' answers, while a Jira attachment is sent to an address
        // containing the new issue's key.
        const QList<int> uploadsAt = isJira(forge) ? QList<int>{1, 2} : QList<int>{0, 1};
        const QByteArray uploadTarget = isJira(forge) ? QByteArray("/rest/api/2/issue/ARENA-9/attachments")
                                                      : gitlabProject + "/uploads";
        const QStringList files{m_shot, m_marked};
        for (int i = 0; i < 2; ++i) {
            const RecordingHttpServer::Request &upload = requests[uploadsAt[i]];
            QCOMPARE(upload.target, uploadTarget);
            QVERIFY(upload.header("Content-Type").startsWith("multipart/form-data; boundary="));
            // Checked both ways: Jira must get the header and GitLab must not.
            QCOMPARE(upload.hasHeader("X-Atlassian-Token"), isJira(forge));
            if (isJira(forge))
                QCOMPARE(upload.header("X-Atlassian-Token"), QByteArray("no-check"));
            QCOMPARE(upload.parts.size(), 1);
            const RecordingHttpServer::Part &part = upload.parts[0];
            QCOMPARE(part.name, QByteArray("file"));
            // The name travels as plain UTF-8, so the spaces, the # and the Cyrillic letters come
            // back exactly without any further decoding.
            QCOMPARE(QString::fromUtf8(part.fileName), QFileInfo(files[i]).fileName());
            QCOMPARE(part.contentType, QByteArray("image/png"));
            // Compared byte by byte with the file on disk, so a block lost, doubled or cut at the
            // end of the part is noticed.
            QCOMPARE(part.bytes, fileBytes(files[i]));
        }

        const RecordingHttpServer::Request &issue = requests[issueAt];
        QCOMPARE(issue.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject json = issue.json().object();
        if (forge == Forge::GitLab) {
            QCOMPARE(issue.target, gitlabProject + "/issues");
            // The whole object is compared, so a field too many fails as well. Each picture's
            // markdown is the text from its upload's answer, unchanged and separated by an empty
            // line, in the order of the files.
            QJsonObject expected{
                {"title", bug.subject()},
                {"description", bug.body() + "\n\n![shot 1](/uploads/66dbcd21/shot 1.png)"
                                    "\n\n![Снимок 2 #марк](/uploads/77aa/Снимок 2 #марк.png)"}};
            if (!priority.isEmpty())
                expected.insert("labels", priority);
            QCOMPARE(json, expected);
            QCOMPARE(made, QUrl("https://gitlab.example.org/games/kvetch/arena/-/issues/9"));
        } else {
            QCOMPARE(issue.target, QByteArray("/rest/api/2/issue"));
            // The project goes by key and the issue type by name, so no ids have to be looked up
            // before the issue is made; create() expects no such requests.
            QJsonObject fields{{"project", QJsonObject{{"key", "ARENA"}}},
                               {"summary", bug.subject()},
                               {"description", bug.body()},
                               {"issuetype", QJsonObject{{"name", "Bug"}}}};
            // Jira takes the priority as an object with a name, where GitLab takes the label as a
            // plain string.
            if (!priority.isEmpty())
                fields.insert("priority", QJsonObject{{"name", priority}});
            // The extra parentheses keep the preprocessor from reading the comma inside the braces
            // as one between the macro's arguments.
            QCOMPARE(json, (QJsonObject{{"fields", fields}}));
            QCOMPARE(made, server.url().resolved(QUrl("/browse/ARENA-9")));
        }
    }

    void errors_data()
    {
        using Kind = TrackerError::Kind;
        using Setup = ErrorCase::Setup;
        QTest::addColumn<ErrorCase>("c");
        // For failures that are an answer of the server. Setup and timeout keep their defaults.
        const auto row = [](const char *name, Forge forge, Call call, const QByteArray &method,
                            const QByteArray &prefix, const Response &response, Kind kind,
                            const QString &fragment) {
            ErrorCase c;
            c.forge = forge;
            c.call = call;
            c.method = method;
            c.targetPrefix = prefix;
            c.response = response;
            c.kind = kind;
            c.fragment = fragment;
            QTest::newRow(name) << c;
        };
        // For failures without an answer. The prefix stays empty, so errors() scripts no failure,
        // and with an empty fragment the message is checked for secrets alone.
        const auto special = [](const char *name, Forge forge, Call call, Setup setup, Kind kind) {
            ErrorCase c;
            c.forge = forge;
            c.call = call;
            c.setup = setup;
            c.kind = kind;
            QTest::newRow(name) << c;
        };

        row("gitlab: token refused", Forge::GitLab, Call::Check, "GET", "/api/v4/user",
            Response::json(401, R"({"message":"401 Unauthorized"})"), Kind::Refused, "401 Unauthorized");
        row("gitlab: token without the project's rights", Forge::GitLab, Call::Create, "POST", gitlabProject + "/uploads",
            Response::json(403, R"({"message":"403 Forbidden"})"), Kind::Refused, "403 Forbidden");
        // The fragment is the project's path, which the server's text lacks: the client has to add
        // what it was looking for.
        row("gitlab: unknown project", Forge::GitLab, Call::Check, "GET", gitlabProject,
            Response::json(404, R"({"message":"404 Project Not Found"})"), Kind::Refused, "games/kvetch/arena");
        // The message must keep the server's explanation and drop the token out of its middle;
        // errors() checks both on the same text.
        row("gitlab: the server echoes the token", Forge::GitLab, Call::Check, "GET", "/api/v4/user",
            Response::json(401, R"({"message":"token glpat-SECRET7f3a9c was revoked"})"), Kind::Refused, "was revoked");
        // Rejected is expected where the tracker turns down this one bug, Refused where the token,
        // the rights or the project are at fault. The nested object must be flattened to the
        // field's name, a colon and its text.
        row("gitlab: issue refused", Forge::GitLab, Call::Create, "POST", gitlabProject + "/issues",
            Response::json(422, R"j({"message":{"title":["is too long (maximum is 255 characters)"]}})j"),
            Kind::Rejected, "title: is too long (maximum is 255 characters)");
        row("gitlab: bad request for the bug", Forge::GitLab, Call::Create, "POST", gitlabProject + "/issues",
            Response::json(400, R"({"error":"title is missing"})"), Kind::Rejected, "title is missing");
        row("gitlab: server error while searching", Forge::GitLab, Call::Find, "GET", gitlabProject + "/issues",
            Response::json(500, R"({"message":"500 Internal Server Error"})"), Kind::Unreachable, "500 Internal Server Error");
        // The body is empty, so the message has to fall back on the reason phrase of the HTTP
        // status.
        row("gitlab: proxy failing an upload", Forge::GitLab, Call::Create, "POST", gitlabProject + "/uploads",
            Response::json(502, ""), Kind::Unreachable, "Bad Gateway");
        {
            // There is no status or text to quote, hence the empty fragment; a dropped connection
            // counts as Unreachable like a 5xx answer.
            Response hangUp;
            hangUp.kind = Response::Kind::HangUp;
            row("gitlab: connection dropped", Forge::GitLab, Call::Find, "GET", gitlabProject + "/issues",
                hangUp, Kind::Unreachable, {});
        }

        // The server repeats the token without the e-mail, a form that a search for the whole
        // credential would miss. This is why secretsOf() lists the part after the colon
        // separately.
        row("jira cloud: token refused", Forge::JiraCloud, Call::Check, "GET", "/rest/api/2/myself",
            Response::json(401, R"({"errorMessages":["Basic auth with ATATT3xSECRETjira failed"]})"), Kind::Refused, "failed");
        row("jira: unknown project", Forge::JiraDataCenter, Call::Check, "GET", "/rest/api/2/project/ARENA",
            Response::json(404, R"({"errorMessages":["No project could be found with key 'ARENA'."],"errors":{}})"),
            Kind::Refused, "ARENA");
        row("jira: no rights to search", Forge::JiraDataCenter, Call::Find, "GET", "/rest/api/2/search",
            Response::json(403, R"({"errorMessages":["You do not have the permission to see the specified issue."]})"),
            Kind::Refused, "permission");
        // The same status 400 means different things by request: in a search it is the project
        // that is wrong, so Refused, while the row below gets it for an issue and expects
        // Rejected.
        row("jira: search query refused for the project", Forge::JiraCloud, Call::Find, "GET", "/rest/api/2/search",
            Response::json(400, R"({"errorMessages":["The value 'ARENA' does not exist for the field 'project'."],"errors":{}})"),
            Kind::Refused, "does not exist for the field 'project'");
        row("jira: required field missing", Forge::JiraCloud, Call::Create, "POST", "/rest/api/2/issue",
            Response::json(400, R"({"errorMessages":[],"errors":{"customfield_10050":"Платформа is required."}})"),
            Kind::Rejected, "customfield_10050: Платформа is required.");
        row("jira: unavailable", Forge::JiraCloud, Call::Find, "GET", "/rest/api/2/search",
            Response::json(503, R"({"errorMessages":["Service Unavailable"]})"), Kind::Unreachable, "Service Unavailable");
        {
            // The redirect must not be followed. The message names where it led, which tells the
            // user that a sign-in page stands before the tracker.
            Response redirect = Response::json(302, "", {{"Location", "https://sso.example.org/login"}});
            row("jira: sent elsewhere to sign in", Forge::JiraCloud, Call::Check, "GET", "/rest/api/2/myself",
                redirect, Kind::Refused, "https://sso.example.org/login");
        }
        {
            // Filled in by hand because row() takes no timeout. With 300 ms the row ends soon
            // instead of after the default 20 s.
            ErrorCase c;
            c.forge = Forge::JiraCloud;
            c.call = Call::Create;
            c.method = "POST";
            c.targetPrefix = "/rest/api/2/issue";
            c.response.kind = Response::Kind::Silent;
            c.kind = Kind::Unreachable;
            c.timeout = std::chrono::milliseconds(300);
            QTest::newRow("jira: no answer in time") << c;
        }

        special("gitlab: nothing listening", Forge::GitLab, Call::Check, Setup::ClosedPort, Kind::Unreachable);
        special("jira: nothing listening", Forge::JiraDataCenter, Call::Find, Setup::ClosedPort, Kind::Unreachable);
        // The other tests use plain http as well, but to this machine, and are let through. To
        // another machine the token would travel unencrypted, so the expected kind is Refused and
        // not Unreachable.
        special("gitlab: plain http to another machine", Forge::GitLab, Call::Check, Setup::PlainHttpElsewhere, Kind::Refused);
        special("jira: plain http to another machine", Forge::JiraCloud, Call::Create, Setup::PlainHttpElsewhere, Kind::Refused);
    }

    void errors()
    {
        QFETCH(ErrorCase, c);
        using Setup = ErrorCase::Setup;
        // The row's failure is registered ahead of the usual answers and so wins for its target,
        // while the requests before it succeed. For a refused GitLab issue, for example, both
        // uploads go through first.
        RecordingHttpServer server;
        if (!c.targetPrefix.isEmpty())
            server.on(c.method, c.targetPrefix, c.response);
        // The most specific targets first: the project's own address is a prefix of the rest.
        scriptCreate(c.forge, server);
        // An empty list of issues, so a search that is not the failing request finds nothing.
        scriptFind(c.forge, server, {});
        scriptCheck(c.forge, server);

        QUrl address = server.url();
        if (c.setup == Setup::ClosedPort) {
            // Listening on port 0 makes the system pick a free port. Closing the socket then
            // leaves a port known to have been free a moment ago, so a connection to it is
            // refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            address.setPort(closed.serverPort());
            closed.close();
        } else if (c.setup == Setup::PlainHttpElsewhere) {
            // Taken from the range reserved for documentation, so it stands for no real machine.
            address = QUrl("http://192.0.2.7:8080");
        }
        const QStringList pictures{m_shot, m_marked};

        QNetworkAccessManager network;
        const auto client = clientFor(c.forge, address, network, c.timeout);
        const TrackedBug bug = sampleBug(2, pictures);
        OpenedFiles files(m_dir.path(), bug);
        // Kept outside the try block so that it can be examined after it. An exception of another
        // type is not caught and fails the test by itself.
        std::optional<TrackerError> error;
        try {
            switch (c.call) {
            case Call::Check: client->check(); break;
            case Call::Find: client->find(bug, *files.set); break;
            case Call::Create: client->create(bug, QStringLiteral("P1"), *files.set); break;
            }
        } catch (const TrackerError &e) {
            error = e;
        }
        // Empty when the call returned normally, so a failure that the client swallowed is
        // reported here, before the error is read.
        QVERIFY(error);
        // Compared as numbers, which Qt Test can print when they differ.
        QCOMPARE(int(error->kind()), int(c.kind));
        QVERIFY2(error->message().contains(c.fragment), qPrintable(error->message()));
        for (const QString &secret : secretsOf(c.forge))
            QVERIFY2(!error->message().contains(secret), qPrintable(error->message()));
    }

    // The sender's thread is asked to stop while an upload waits for its answer.
    void interruptedThread()
    {
        RecordingHttpServer server;
        Response silent;
        silent.kind = Response::Kind::Silent;
        server.on("POST", gitlabProject + "/uploads", silent);
        // Taken here so that the other thread needs no access to the server object, which belongs
        // to this one.
        const QUrl address = server.url();
        std::optional<TrackerError> error;
        std::unique_ptr<QThread> sender(QThread::create([&] {
            // Created inside the thread because a network manager may be used only from the thread
            // it lives in.
            QNetworkAccessManager network;
            try {
                const TrackedBug bug = sampleBug(2, {m_marked});
                OpenedFiles files(QFileInfo(m_marked).absolutePath(), bug);
                // The 30 s are far longer than an interruption should take, and the message
                // checked at the end tells the two ways of giving up apart.
                clientFor(Forge::GitLab, address, network, std::chrono::seconds(30))->create(bug, {}, *files.set);
            } catch (const TrackerError &e) {
                error = e;
            }
        }));
        sender->start();
        // Waiting this way keeps the event loop of this thread running, which the server needs to
        // receive anything. Once the request is recorded, the client is waiting for an answer that
        // does not come.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 60'000);

        // This just sets a flag on the thread. The client must look at it while it waits, since
        // nothing else wakes it before the timeout.
        sender->requestInterruption();
        // The error is written in the other thread and read here without a lock, which is sound
        // because the thread has ended by the time wait() returns.
        sender->wait();

        QVERIFY(error);
        // The same kind as a lost connection, for the bug itself was not turned down; just the
        // message says that the sending was stopped.
        QCOMPARE(int(error->kind()), int(TrackerError::Kind::Unreachable));
        QCOMPARE(error->message(), QStringLiteral("Отправка в трекер прервана"));
    }

private:
    // Applied to each recorded request, not just the first, since a client could drop or double a
    // header later on. A failed check leaves this helper alone: the calling test is marked as
    // failed but goes on.
    static void verifyCredentials(Forge forge, const RecordingHttpServer &server)
    {
        QVERIFY(!server.requests().isEmpty());
        const auto [name, value] = authFor(forge);
        for (const RecordingHttpServer::Request &r : server.requests()) {
            QCOMPARE(r.header(name), value);
            // Together with the next line this demands exactly one of the two schemes, so a GitLab
            // token sent in both headers would fail.
            QCOMPARE(r.hasHeader("Authorization"), isJira(forge));
            QCOMPARE(r.hasHeader("PRIVATE-TOKEN"), !isJira(forge));
            QVERIFY(!r.hasHeader("Cookie"));
            // Addresses end up in logs of servers and proxies, so no form of the token may stand
            // in a target. It is looked for both plain and percent-encoded, as the @ and the colon
            // of the Jira Cloud token would be changed by encoding.
            for (const QString &secret : secretsOf(forge))
                QVERIFY(!r.target.contains(secret.toUtf8()) && !r.target.contains(QUrl::toPercentEncoding(secret)));
        }
    }
};

QTEST_GUILESS_MAIN(TestForgeClients)
#include "tst_forgeclients.moc"
