/*
 * Builds the requests of the tracker clients, runs each to its end on the calling thread, and
 * turns failures into TrackerError. The get and post methods take their headers from request(),
 * which refuses an address the key may not go to, and hand send() a function that starts the
 * reply. send() waits in a local event loop and returns an Answer for a reply with an HTTP status;
 * expectOk() or fail() then judges that status. Errors leave through raise(), which blanks the
 * secrets, so setCredentials() must come before the first request that needs them.
 */
#include "tracker/ForgeHttp.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace kv {

namespace {

// In UTF-16 units of the joined text; serverText() adds an ellipsis beyond it when it cuts.
constexpr qsizetype serverTextLimit = 500;
// How often send() looks at the thread's interruption flag, and so about the longest a stop
// request waits to be noticed.
constexpr std::chrono::milliseconds stopPollInterval{100};
// What Qt's thread may hold of an answer not yet read here: it stops reading the socket beyond.
constexpr qint64 replyBufferSize = 256 * 1024;

// A value that is unset, not a number, zero or negative gives the default, so the variable cannot
// switch the deadline off.
std::chrono::milliseconds deadlineFromEnvironment()
{
    bool ok = false;
    const qint64 ms = qEnvironmentVariableIntValue("KVETCHPAD_TRACKER_DEADLINE_MS", &ok);
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : ForgeHttp::defaultDeadline;
}

// The three forms HTTP allows, the first the only one servers still send.
QDateTime httpDate(const QByteArray &value)
{
    // The third form pads a one-digit day with a second space ("Nov  6"); simplified() makes it
    // one, so that the format's single space and "d" match. The C locale keeps day and month names
    // English whatever the system's language.
    const QString text = QString::fromLatin1(value).simplified();
    const QLocale c = QLocale::c();
    for (const char *format : {"ddd, dd MMM yyyy HH:mm:ss 'GMT'", "dddd, dd-MMM-yy HH:mm:ss 'GMT'",
                               "ddd MMM d HH:mm:ss yyyy"}) {
        const QDateTime read = c.toDateTime(text, QLatin1String(format));
        // The formats treat GMT as plain text or lack it, so the parsed time carries no zone of
        // its own. Its date and time are taken over unchanged as UTC.
        if (read.isValid())
            return QDateTime(read.date(), read.time(), Qt::UTC);
    }
    return {};
}

// Fractions are kept: 90000 ms gives "90" and 1500 ms gives "1.5".
QString seconds(std::chrono::milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0);
}

// Decided from the text alone, without a name lookup: a host name other than localhost is no
// loopback here, even if it resolves to 127.0.0.1.
bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A file name inside a quoted Content-Disposition parameter, as browsers write it: UTF-8, with
// the quote and line breaks percent-encoded so that no name can end the header early.
QByteArray quotedFileName(const QString &name)
{
    QByteArray out;
    for (const char c : name.toUtf8()) {
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}

// Gathers the strings of a JSON value at any depth, each with the nearest object key before it:
// {"title": ["is too short"]} gives "title: is too short". An array passes its own prefix on, an
// inner object replaces it, and numbers, booleans and nulls are skipped.
void collectTexts(const QJsonValue &value, const QString &prefix, QStringList &out)
{
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            out << (prefix.isEmpty() ? text : prefix + QLatin1String(": ") + text);
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            collectTexts(item, prefix, out);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            collectTexts(it.value(), it.key(), out);
    }
}

} // namespace

// The first header of that name wins. An absent header and an empty one both come back empty.
QByteArray ForgeHttp::Answer::header(const QByteArray &name) const
{
    for (const Header &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QJsonDocument ForgeHttp::Answer::json() const
{
    // A body that is not JSON gives a null document, which is neither object nor array;
    // serverText() relies on that to fall through to plain text.
    return QJsonDocument::fromJson(body);
}

std::optional<std::chrono::milliseconds> ForgeHttp::Answer::retryAfter() const
{
    const QByteArray value = header("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    qint64 ms = 0;
    bool number = false;
    const qint64 secondsAsked = value.toLongLong(&number);
    if (number) {
        if (secondsAsked < 0)
            return std::nullopt;
        // Cut to the limit before the multiplication, so that a huge number cannot overflow: 7200
        // becomes 3600 s, then 3600000 ms.
        ms = std::min<qint64>(secondsAsked, longestRetryAfter.count() / 1000) * 1000;
    } else {
        const QDateTime when = httpDate(value);
        if (!when.isValid())
            return std::nullopt;
        // Against the server's own clock where it gave it: this machine's may be off.
        const QDateTime serverNow = httpDate(header("Date"));
        ms = (serverNow.isValid() ? serverNow : QDateTime::currentDateTimeUtc()).msecsTo(when);
    }
    // A date already past gives a negative wait, which becomes 0: retry at once, unlike nullopt,
    // which means that no wait was asked for.
    return std::chrono::milliseconds(std::clamp<qint64>(ms, 0, longestRetryAfter.count()));
}

// The network manager is held by reference and must outlive this object. The deadline is read from
// the environment once, here; a later change of the variable has no effect on it.
ForgeHttp::ForgeHttp(QNetworkAccessManager &network, const QUrl &server, const QString &notFound,
                     std::chrono::milliseconds timeout)
    : m_network(network), m_server(server), m_notFound(notFound), m_timeout(timeout),
      m_unreachable([](const QString &reason) {
          return QStringLiteral("Сервер трекера недоступен: %1").arg(reason);
      }),
      m_deadline(deadlineFromEnvironment())
{
}

void ForgeHttp::setUnreachableWording(std::function<QString(const QString &reason)> wording)
{
    m_unreachable = std::move(wording);
}

void ForgeHttp::setCredentials(const QByteArray &header, const QByteArray &value,
                               QList<QByteArray> secrets)
{
    m_authHeader = header;
    m_authValue = value;
    m_secrets.clear();
    for (const QByteArray &secret : secrets) {
        // An empty search text matches between all characters, so withoutSecrets() would fill each
        // message with asterisks.
        if (secret.isEmpty())
            continue;
        // The percent-encoded form is kept too, since an address quoted in an error message may
        // carry the secret that way.
        m_secrets << secret << QUrl::toPercentEncoding(QString::fromUtf8(secret));
    }
}

QUrl ForgeHttp::url(const QByteArray &path, const QByteArray &query) const
{
    // `path` brings its own leading slash, so the base loses its trailing one: a root of
    // "/tracker/" and "/issues" give "/tracker/issues". Joining encoded bytes keeps a %2F in the
    // path from turning into a separator.
    QByteArray base = m_server.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment
                                         | QUrl::StripTrailingSlash);
    QByteArray full = base + path;
    if (!query.isEmpty())
        full += '?' + query;
    return QUrl::fromEncoded(full, QUrl::StrictMode);
}

QNetworkRequest ForgeHttp::request(const QUrl &url) const
{
    // Checked before the credentials are attached, so a forbidden address throws without a request
    // being made. The message shows the address without user info, path or query.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https")
        && !(scheme == QLatin1String("http") && isLoopback(url.host()))) {
        raise(TrackerError::Kind::Refused,
              QStringLiteral("Ключ API передаётся только по https (по http — только на этот же "
                             "компьютер): %1")
                  .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));
    }
    QNetworkRequest request(url);
    // This limits silence, not the whole request: it starts anew whenever bytes move. The overall
    // limit is the `late` timer in send().
    request.setTransferTimeout(int(m_timeout.count()));
    // A redirect would carry the credentials to an address nobody chose.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Each request proves itself by its header alone: a session cookie would make Jira treat a
    // request as a browser's and refuse it by its cross-site check.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Answers must show the tracker's present state, so none is taken from a cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Kvetchpad"));
    if (!m_authHeader.isEmpty())
        request.setRawHeader(m_authHeader, m_authValue);
    // A kept connection waits out the delayed acknowledgement of each answer whose server writes
    // the head and the body apart (WEBrick, a Redmine started by hand: 40 ms an answer). On this
    // computer a new connection costs nothing; over https a kept one saves a handshake.
    if (isLoopback(url.host()))
        request.setRawHeader("Connection", "close");
    return request;
}

ForgeHttp::Answer ForgeHttp::get(const QUrl &url)
{
    const QNetworkRequest r = request(url);
    // The lambda may capture locals by reference because send() calls it before returning. With no
    // body to upload, the deadline is the base one.
    return send(0, [&] { return m_network.get(r); });
}

ForgeHttp::Answer ForgeHttp::postJson(const QUrl &url, const QJsonDocument &json)
{
    QNetworkRequest r = request(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const QByteArray data = json.toJson(QJsonDocument::Compact);
    return send(data.size(), [&] { return m_network.post(r, data); });
}

ForgeHttp::Answer ForgeHttp::postFile(const QUrl &url, const AttachmentSet::File &file,
                                      const QList<Header> &extraHeaders)
{
    QNetworkRequest r = request(url);
    // Set after the common headers, so an extra header of the same name replaces the common one.
    for (const Header &h : extraHeaders)
        r.setRawHeader(h.first, h.second);

    // An earlier upload may have left the device at its end, and the part is read from the current
    // position.
    if (!file.device->seek(0)) {
        raise(TrackerError::Kind::Rejected, QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                                                .arg(file.name, file.device->errorString()));
    }
    auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"file\"; filename=\"" + quotedFileName(file.name) + '"');
    part.setRawHeader("Content-Type", file.contentType.toLatin1());
    // The part does not own the device: the AttachmentSet must stay alive while the request runs.
    part.setBodyDevice(file.device);
    multiPart->append(part);
    return send(file.size, [&] {
        QNetworkReply *reply = m_network.post(r, multiPart.get());
        // The body must live as long as the reply that reads it, so the reply becomes its owner.
        // Should send() throw before calling this, the unique_ptr still frees it.
        multiPart.release()->setParent(reply);
        return reply;
    });
}

ForgeHttp::Answer ForgeHttp::postDevice(const QUrl &url, const QByteArray &contentType,
                                        QIODevice *body)
{
    QNetworkRequest r = request(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Only what lies after the current position is sent: a body of 1000 bytes standing at 200 goes
    // out as 800. Unlike postFile(), this does not rewind.
    const qint64 size = body->size() - body->pos();
    r.setHeader(QNetworkRequest::ContentLengthHeader, size);
    return send(size, [&] { return m_network.post(r, body); });
}

ForgeHttp::Answer ForgeHttp::send(qint64 uploadBytes, const std::function<QNetworkReply *()> &start)
{
    using Kind = TrackerError::Kind;
    const QString stoppedText = QStringLiteral("Отправка в трекер прервана");
    // Asked before start(), so that a thread already told to stop sends nothing more.
    if (QThread::currentThread()->isInterruptionRequested())
        raise(Kind::Unreachable, stoppedText);

    // The deleter runs on each way out, the throws below included. deleteLater() leaves the
    // deletion to the thread's event loop, clear of signals the reply may still be handling.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        start(), [](QNetworkReply *r) { r->deleteLater(); });
    reply->setReadBufferSize(replyBufferSize);
    // For example, a 10 MiB upload at 64 KiB/s adds 160 s to the default 90 s, making 250 s.
    const std::chrono::milliseconds deadline =
        m_deadline + std::chrono::milliseconds(uploadBytes * 1000 / slowestUploadBytesPerSecond);

    Answer answer;
    enum class Cut { None, Interrupted, TooLarge, Late } cut = Cut::None;
    // The first cause is kept, and recorded before abort(), because abort() emits signals at once
    // that can lead back into take(). It also makes the reply finish, which ends the loop.
    const auto stop = [&](Cut why) {
        if (cut == Cut::None)
            cut = why;
        reply->abort();
    };
    // Read as it arrives, so that what a server sends beyond the limit is never held.
    const auto take = [&] {
        if (cut != Cut::None || !reply->isOpen())
            return;
        // Asks for one byte more than the limit: a body of exactly answerLimit passes, and the
        // extra byte proves a longer one without reading the rest.
        answer.body += reply->read(answerLimit + 1 - answer.body.size());
        if (answer.body.size() > answerLimit)
            stop(Cut::TooLarge);
    };

    // A reply that has already finished may have emitted its signal before anything was connected,
    // so it skips the loop.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
            bool known = false;
            // A declared length over the limit ends the request before its body is read. Without a
            // length, take() finds out by counting.
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > answerLimit)
                stop(Cut::TooLarge);
        });
        QTimer late;
        late.setSingleShot(true);
        QObject::connect(&late, &QTimer::timeout, &loop, [&] { stop(Cut::Late); });
        late.start(deadline);
        // The sender's thread asked to stop (the program closing): drop the request at once
        // rather than wait for a slow upload or the timeout.
        QTimer watch;
        watch.setInterval(stopPollInterval);
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (QThread::currentThread()->isInterruptionRequested())
                stop(Cut::Interrupted);
        });
        watch.start();
        loop.exec();
    }
    // The thread is ending (the sender stopped): its loops return before the answer.
    if (!reply->isFinished())
        stop(Cut::Interrupted);
    // Fetches what arrived after the last readyRead, or all of it when the loop was skipped. It
    // must precede the switch, since it can itself find the answer too large; after a cut it does
    // nothing.
    take();

    // raise() never returns, so these cases need no break.
    switch (cut) {
    case Cut::None:
        break;
    case Cut::Interrupted:
        raise(Kind::Unreachable, stoppedText);
    case Cut::TooLarge:
        raise(Kind::Unreachable,
              QStringLiteral("Отправка отложена: ответ сервера слишком велик (больше %1 МБ)")
                  .arg(answerLimit / (1024 * 1024)));
    case Cut::Late:
        raise(Kind::Unreachable,
              QStringLiteral("Сервер трекера не ответил вовремя: запрос не закончился за %1 с")
                  .arg(seconds(deadline)));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came, so the network error has to explain why.
    if (!status.isValid()) {
        const auto error = reply->error();
        // The cuts made by send() have thrown above, so a cancelled request here points to the
        // transfer timeout, and the message names m_timeout rather than the deadline.
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            raise(Kind::Unreachable,
                  QStringLiteral("Сервер трекера не ответил за %1 с").arg(seconds(m_timeout)));
        if (error == QNetworkReply::SslHandshakeFailedError) {
            // Refused, unlike the other network errors here, which are Unreachable: a failed
            // certificate check is not treated as a passing outage.
            raise(Kind::Refused, QStringLiteral("Сервер трекера не прошёл проверку сертификата: %1")
                                     .arg(reply->errorString()));
        }
        raise(Kind::Unreachable, m_unreachable(reply->errorString()));
    }

    answer.status = status.toInt();
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    answer.headers = reply->rawHeaderPairs();
    return answer;
}

// Returns the very object it was given, so the reference lasts no longer than the argument. A
// redirect counts as a failure, since redirects are not followed.
const ForgeHttp::Answer &ForgeHttp::expectOk(const Answer &answer, Scope scope) const
{
    if (answer.status < 200 || answer.status > 299)
        fail(answer, scope);
    return answer;
}

void ForgeHttp::fail(const Answer &answer, Scope scope) const
{
    using Kind = TrackerError::Kind;
    const int status = answer.status;
    // Blanked before the text is cut to its length, which could leave a piece of the secret.
    Answer clean = answer;
    clean.body = withoutSecrets(QString::fromUtf8(answer.body)).toUtf8();
    clean.reason = withoutSecrets(QString::fromUtf8(answer.reason)).toUtf8();
    QString text = serverText(clean);
    const auto withText = [&](const QString &head) {
        return text.isEmpty() ? head : head + QLatin1String(": ") + text;
    };

    Kind kind = Kind::Refused;
    QString message;
    if (status == 401) {
        message = withText(QStringLiteral("Трекер не принял ключ API (HTTP 401)"));
    } else if (status == 403) {
        message = withText(QStringLiteral("У ключа API нет прав на это в трекере (HTTP 403)"));
    } else if (status == 404) {
        // The server's own text is dropped here: the caller's wording explains a 404 better.
        message = m_notFound;
    } else if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
        // These statuses speak of the server's condition or load rather than of the request, so
        // they count as Unreachable, like no answer at all.
        kind = Kind::Unreachable;
        message = withText(QStringLiteral("Сервер трекера ответил ошибкой (HTTP %1)").arg(status));
    } else if (status >= 300 && status <= 399) {
        message = QStringLiteral("Сервер трекера отправляет запрос по другому адресу (HTTP %1): "
                                 "%2; укажите в профиле адрес, по которому он отвечает сам")
                      .arg(status)
                      .arg(QString::fromUtf8(answer.header("Location")));
    } else if (scope == Scope::Bug && (status == 400 || status == 413 || status == 422)) {
        // Only in Bug scope; the same 400 for Scope::Project falls to the last branch and stays
        // Refused.
        kind = Kind::Rejected;
        // A proxy's bare 413 says only "Payload Too Large"; say what it means for the tester.
        if (status == 413 && serverText(clean, false).isEmpty())
            text = QStringLiteral("файл больше, чем разрешает сервер");
        message = withText(QStringLiteral("Трекер отклонил баг (HTTP %1)").arg(status));
    } else {
        message = withText(QStringLiteral("Трекер отказал (HTTP %1)").arg(status));
    }
    // Passes the original answer, of which raise() uses only the Retry-After header; its unblanked
    // body goes no further.
    raise(kind, message, &answer);
}

QString ForgeHttp::serverText(const Answer &answer, bool orReason)
{
    QStringList parts;
    const QJsonDocument json = answer.json();
    if (json.isObject()) {
        const QJsonObject object = json.object();
        // The texts are joined in this order of keys, not in the order of the body. Passing no
        // prefix keeps the key itself out: "message" adds nothing, while field names inside
        // "errors" stay.
        for (const char *key : {"message", "error", "error_description", "errorMessages", "errors"})
            collectTexts(object.value(QLatin1String(key)), {}, parts);
    } else if (json.isArray()) {
        collectTexts(json.array(), {}, parts);
    } else if (answer.header("Content-Type").startsWith("text/plain")) {
        // Only plain text is quoted; an HTML error page yields nothing here and leaves the status
        // line's reason to speak.
        const QString text = QString::fromUtf8(answer.body).simplified();
        if (!text.isEmpty())
            parts << text;
    }
    QString text = parts.join(QLatin1String("; "));
    if (text.isEmpty() && orReason)
        text = QString::fromUtf8(answer.reason).trimmed();
    if (text.size() > serverTextLimit)
        text = text.left(serverTextLimit) + QChar(0x2026);
    return text;
}

QString ForgeHttp::withoutSecrets(QString text) const
{
    // Any case: a server may give the percent-encoded form back in lower case.
    for (const QByteArray &secret : m_secrets)
        text.replace(QString::fromUtf8(secret), QLatin1String("***"), Qt::CaseInsensitive);
    return text;
}

void ForgeHttp::raise(TrackerError::Kind kind, const QString &message, const Answer *answer) const
{
    // Messages are blanked here even if fail() has already blanked their parts, because others
    // come straight from Qt's error strings or a Location header. Without an answer there is no
    // wait to pass on.
    throw TrackerError(kind, withoutSecrets(message),
                       answer ? answer->retryAfter() : std::nullopt);
}

} // namespace kv
