#include "tracker/ForgeHttp.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace kv {

namespace {

constexpr qsizetype serverTextLimit = 500;
constexpr std::chrono::milliseconds stopPollInterval{100};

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
    return QJsonDocument::fromJson(body);
}

ForgeHttp::ForgeHttp(QNetworkAccessManager &network, const QUrl &server, const QString &notFound,
                     std::chrono::milliseconds timeout)
    : m_network(network), m_server(server), m_notFound(notFound), m_timeout(timeout)
{
}

void ForgeHttp::setCredentials(const QByteArray &header, const QByteArray &value,
                               QList<QByteArray> secrets)
{
    m_authHeader = header;
    m_authValue = value;
    m_secrets.clear();
    for (const QByteArray &secret : secrets) {
        if (secret.isEmpty())
            continue;
        m_secrets << secret << QUrl::toPercentEncoding(QString::fromUtf8(secret));
    }
}

QUrl ForgeHttp::url(const QByteArray &path, const QByteArray &query) const
{
    QByteArray base = m_server.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment
                                         | QUrl::StripTrailingSlash);
    QByteArray full = base + path;
    if (!query.isEmpty())
        full += '?' + query;
    return QUrl::fromEncoded(full, QUrl::StrictMode);
}

QNetworkRequest ForgeHttp::request(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https")
        && !(scheme == QLatin1String("http") && isLoopback(url.host()))) {
        throw TrackerError(TrackerError::Kind::Refused,
                           QStringLiteral("Ключ API передаётся только по https (по http — только "
                                          "на этот же компьютер): %1")
                               .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath
                                                 | QUrl::RemoveQuery)));
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_timeout.count()));
    // A redirect would carry the credentials to an address nobody chose.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Each request proves itself by its header alone: a session cookie would make Jira treat a
    // request as a browser's and refuse it by its cross-site check.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Kvetchpad"));
    if (!m_authHeader.isEmpty())
        request.setRawHeader(m_authHeader, m_authValue);
    return request;
}

ForgeHttp::Answer ForgeHttp::get(const QUrl &url)
{
    const QNetworkRequest r = request(url);
    return send(r, "GET");
}

ForgeHttp::Answer ForgeHttp::postJson(const QUrl &url, const QJsonDocument &json)
{
    QNetworkRequest r = request(url);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return send(r, "POST", json.toJson(QJsonDocument::Compact));
}

ForgeHttp::Answer ForgeHttp::postFile(const QUrl &url, const AttachmentSet::File &file,
                                      const QList<Header> &extraHeaders)
{
    QNetworkRequest r = request(url);
    for (const Header &h : extraHeaders)
        r.setRawHeader(h.first, h.second);

    if (!file.device->seek(0)) {
        throw TrackerError(TrackerError::Kind::Rejected,
                           QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                               .arg(file.name, file.device->errorString()));
    }
    auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setRawHeader("Content-Disposition",
                      "form-data; name=\"file\"; filename=\"" + quotedFileName(file.name) + '"');
    part.setRawHeader("Content-Type", file.contentType.toLatin1());
    part.setBodyDevice(file.device);
    multiPart->append(part);
    return send(r, "POST", {}, multiPart.release());
}

ForgeHttp::Answer ForgeHttp::send(const QNetworkRequest &request, const QByteArray &verb,
                                  const QByteArray &data, QHttpMultiPart *multiPart)
{
    const auto stopped = [] {
        return TrackerError(TrackerError::Kind::Unreachable,
                            QStringLiteral("Отправка в трекер прервана"));
    };
    if (QThread::currentThread()->isInterruptionRequested()) {
        delete multiPart;
        throw stopped();
    }

    QNetworkReply *raw = nullptr;
    if (multiPart) {
        raw = m_network.post(request, multiPart);
        multiPart->setParent(raw);
    } else if (verb == "GET") {
        raw = m_network.get(request);
    } else {
        raw = m_network.sendCustomRequest(request, verb, data);
    }
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        raw, [](QNetworkReply *r) { r->deleteLater(); });

    bool interrupted = false;
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The sender's thread asked to stop (the program closing): drop the request at once
        // rather than wait for a slow upload or the timeout.
        QTimer watch;
        watch.setInterval(stopPollInterval);
        QObject::connect(&watch, &QTimer::timeout, reply.get(), [&] {
            if (QThread::currentThread()->isInterruptionRequested()) {
                interrupted = true;
                reply->abort();
            }
        });
        watch.start();
        loop.exec();
    }
    if (interrupted)
        throw stopped();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const auto error = reply->error();
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
            throw TrackerError(TrackerError::Kind::Unreachable,
                               QStringLiteral("Сервер трекера не ответил за %1 с")
                                   .arg(double(m_timeout.count()) / 1000.0));
        }
        if (error == QNetworkReply::SslHandshakeFailedError) {
            throw TrackerError(TrackerError::Kind::Refused,
                               withoutSecrets(QStringLiteral("Сервер трекера не прошёл проверку "
                                                             "сертификата: %1")
                                                  .arg(reply->errorString())));
        }
        throw TrackerError(TrackerError::Kind::Unreachable,
                           withoutSecrets(QStringLiteral("Сервер трекера недоступен: %1")
                                              .arg(reply->errorString())));
    }

    Answer answer;
    answer.status = status.toInt();
    answer.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    answer.body = reply->readAll();
    answer.headers = reply->rawHeaderPairs();
    return answer;
}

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
    QString text = serverText(answer);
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
        message = m_notFound;
    } else if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
        kind = Kind::Unreachable;
        message = withText(QStringLiteral("Сервер трекера ответил ошибкой (HTTP %1)").arg(status));
    } else if (status >= 300 && status <= 399) {
        message = QStringLiteral("Сервер трекера отправляет запрос по другому адресу (HTTP %1): "
                                 "%2; укажите в профиле адрес, по которому он отвечает сам")
                      .arg(status)
                      .arg(QString::fromUtf8(answer.header("Location")));
    } else if (scope == Scope::Bug && (status == 400 || status == 413 || status == 422)) {
        kind = Kind::Rejected;
        // A proxy's bare 413 says only "Payload Too Large"; say what it means for the tester.
        if (status == 413 && serverText(answer, false).isEmpty())
            text = QStringLiteral("файл больше, чем разрешает сервер");
        message = withText(QStringLiteral("Трекер отклонил баг (HTTP %1)").arg(status));
    } else {
        message = withText(QStringLiteral("Трекер отказал (HTTP %1)").arg(status));
    }
    throw TrackerError(kind, withoutSecrets(message));
}

QString ForgeHttp::serverText(const Answer &answer, bool orReason)
{
    QStringList parts;
    const QJsonDocument json = answer.json();
    if (json.isObject()) {
        const QJsonObject object = json.object();
        for (const char *key : {"message", "error", "error_description", "errorMessages", "errors"})
            collectTexts(object.value(QLatin1String(key)), {}, parts);
    } else if (json.isArray()) {
        collectTexts(json.array(), {}, parts);
    } else if (answer.header("Content-Type").startsWith("text/plain")) {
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
    for (const QByteArray &secret : m_secrets)
        text.replace(QString::fromUtf8(secret), QLatin1String("***"));
    return text;
}

} // namespace kv
