#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>
#include <optional>

// A recording stand-in for a tracker's web server, for tests: an HTTP/1.1 listener on 127.0.0.1
// (a free port) that keeps every request exactly as it arrived (method, target with its query,
// headers, body, and for multipart/form-data each part's name, file name, type and bytes) and
// answers each from a short script of canned responses chosen by method and target prefix. It is
// not a GitLab or a Jira and knows nothing of their APIs: what it answers is what the test says
// their documentation answers. It lives on the test's thread; a client that blocks in a local
// event loop lets it run.
class RecordingHttpServer {
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Part {
        QByteArray name;
        QByteArray fileName;
        QByteArray contentType;
        QByteArray bytes;
    };

    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent, still percent-encoded
        QList<Header> headers;
        QByteArray body;   // chunked bodies already joined
        bool chunked = false;
        QList<Part> parts;

        // Names compare without regard to case, and the first of several equal headers wins. An
        // absent header and one with an empty value both come back empty; hasHeader tells them
        // apart.
        QByteArray header(const QByteArray &name) const
        {
            for (const Header &h : headers) {
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            }
            return {};
        }
        bool hasHeader(const QByteArray &name) const
        {
            for (const Header &h : headers) {
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            }
            return false;
        }
        // Cuts at the first question mark: "/issues/5?notes=1" gives "/issues/5". The result is
        // still percent-encoded.
        QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
        // A query item fully decoded ('+' is a plus, as Jira and GitLab read it).
        QString queryItem(const QString &key) const
        {
            const qsizetype q = target.indexOf('?');
            if (q < 0)
                return {};
            // The split comes before the decoding, so an encoded "&" or "=" inside a value stays
            // part of it: with "?q=a%26b%3Dc+d" the item q is "a&b=c+d". The first item of a
            // repeated key wins.
            for (const QByteArray &pair : target.mid(q + 1).split('&')) {
                const qsizetype eq = pair.indexOf('=');
                const QByteArray name = pair.left(eq < 0 ? pair.size() : eq);
                // The key is decoded too before it is compared. An item without "=" gives the same
                // null string as one that is not there.
                if (QString::fromUtf8(QByteArray::fromPercentEncoding(name)) == key)
                    return eq < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
            }
            return {};
        }
        // A body that is not valid JSON gives a null document rather than an error.
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    struct Response {
        enum class Kind {
            Answer,  // the status, headers and body below
            Silent,  // never answers (a server that hangs)
            HangUp,  // closes the connection without a word
            Endless, // the status and headers, then a body without end, as fast as it is read
            Trickle, // the status and headers, then the body one byte every `trickleMs`
        };
        Kind kind = Kind::Answer;
        int status = 200;
        QByteArray body;
        QList<Header> headers;
        bool once = false; // used up by its first match
        int trickleMs = 1000;

        // The content type goes in front of the given headers and replaces none of them, so a
        // Content-Type passed in `headers` would be sent as a second one.
        static Response json(int status, const QByteArray &json, QList<Header> headers = {})
        {
            Response r;
            r.status = status;
            r.body = json;
            headers.prepend({"Content-Type", "application/json"});
            r.headers = headers;
            return r;
        }
    };

    RecordingHttpServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, &m_server,
                                 [this, socket] { read(socket); });
                // The buffers are keyed by the socket's address, which a later socket may get
                // again. Dropping the entry here keeps the rest of an unfinished request from
                // being read as the start of another client's.
                QObject::connect(socket, &QTcpSocket::disconnected, &m_server, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        // Port 0 lets the system choose, so servers can run side by side. A failed listen shows
        // only in isListening(), and url() has no usable port then.
        m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    // Scripts `response` for requests of `method` whose target starts with `targetPrefix`. The
    // first script line that matches answers; a request nothing matches gets a 404.
    void on(const QByteArray &method, const QByteArray &targetPrefix, const Response &response)
    {
        // Order matters: a line for "/issues" placed before one for "/issues/5" answers both.
        // Lines with `once` set, followed by one without, make a sequence, such as a 503 for the
        // first try and a 200 for every later one.
        m_script.append({method, targetPrefix, response});
    }

    // A reference to the live list: requests that arrive later appear in it, so copy it to compare
    // before and after.
    const QList<Request> &requests() const { return m_requests; }
    QList<QByteArray> methodsAndTargets() const
    {
        QList<QByteArray> out;
        for (const Request &r : m_requests)
            out << r.method + ' ' + r.target;
        return out;
    }

private:
    struct Line {
        QByteArray method;
        QByteArray prefix;
        Response response;
    };

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // A single readyRead may bring half a request or several at once. The loop takes out all
        // that are complete, and the rest waits in the buffer for more bytes.
        while (std::optional<Request> request = take(buffer)) {
            // Recorded before the answer is chosen, so requests that meet Silent or HangUp are in
            // the list as well.
            m_requests.append(*request);
            respond(socket, *request);
        }
    }

    // The first whole request in `buffer`, removed from it; none while it is still arriving.
    static std::optional<Request> take(QByteArray &buffer)
    {
        // Nothing is removed from the buffer until the request is known to be whole. Each early
        // return leaves it untouched, and the next call parses again from the first byte.
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        Request request;
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        qsizetype pos = headEnd + 4;
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            request.chunked = true;
            // Worked example: in "5 CRLF hello CRLF 0 CRLF CRLF", counted from 0, the first size
            // ends at 1, the data is bytes 3 to 7 and pos moves to 10. The size 0 ends at 11, the
            // empty line is found at 13, and pos ends at 15, just past the request.
            for (;;) {
                const qsizetype sizeEnd = buffer.indexOf("\r\n", pos);
                if (sizeEnd < 0)
                    return std::nullopt;
                bool ok = false;
                // Chunk sizes are hexadecimal and may carry an extension after a semicolon:
                // "1a;x=y" means 26 bytes.
                const qsizetype size = buffer.mid(pos, sizeEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok)
                    return std::nullopt;
                if (size == 0) {
                    const qsizetype trailerEnd = buffer.indexOf("\r\n", sizeEnd + 2);
                    if (trailerEnd < 0)
                        return std::nullopt;
                    pos = trailerEnd + 2; // no trailers from Qt: the empty line follows at once
                    break;
                }
                // The two CRLFs, after the size and after the data, must have arrived too, since
                // pos steps over both.
                if (buffer.size() < sizeEnd + 2 + size + 2)
                    return std::nullopt;
                request.body += buffer.mid(sizeEnd + 2, size);
                pos = sizeEnd + 2 + size + 2;
            }
        } else {
            // Without a Content-Length the conversion gives 0, so a plain GET is complete as soon
            // as its headers are.
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (buffer.size() < pos + length)
                return std::nullopt;
            request.body = buffer.mid(pos, length);
            pos += length;
        }
        buffer.remove(0, pos);
        // Needs the headers and the joined body, so it comes last.
        request.parts = parts(request);
        return request;
    }

    // Finds a parameter in a header such as `form-data; name="file"; filename="a.png"`. The "=" is
    // part of the match and an item must begin with the name, so asking for "name" does not find
    // "filename". Surrounding quotes are removed; a missing parameter gives an empty value.
    static QByteArray parameter(const QByteArray &header, const QByteArray &name)
    {
        for (QByteArray item : header.split(';')) {
            item = item.trimmed();
            if (!item.startsWith(name + '='))
                continue;
            QByteArray value = item.mid(name.size() + 1);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
        return {};
    }

    static QList<Part> parts(const Request &request)
    {
        const QByteArray type = request.header("Content-Type");
        if (!type.startsWith("multipart/form-data"))
            return {};
        const QByteArray delimiter = "--" + parameter(type, "boundary");
        QList<Part> out;
        qsizetype pos = request.body.indexOf(delimiter);
        while (pos >= 0) {
            const qsizetype start = pos + delimiter.size();
            // Two dashes right after the delimiter mark the end of the last part.
            if (request.body.mid(start, 2) == "--")
                break;
            // The CRLF before a delimiter belongs to the delimiter and not to the part. Searching
            // for both together keeps those two bytes out of the part's bytes, so a file compares
            // equal to what was uploaded.
            const qsizetype next = request.body.indexOf("\r\n" + delimiter, start);
            if (next < 0)
                break;
            const QByteArray section = request.body.mid(start + 2, next - start - 2);
            const qsizetype headEnd = section.indexOf("\r\n\r\n");
            Part part;
            for (const QByteArray &line : section.left(headEnd).split('\n')) {
                const QByteArray l = line.trimmed();
                if (l.toLower().startsWith("content-disposition:")) {
                    part.name = parameter(l, "name");
                    part.fileName = parameter(l, "filename");
                } else if (l.toLower().startsWith("content-type:")) {
                    // 13 is the length of "content-type:". The value is cut from the line as sent,
                    // since only the comparison uses lower case.
                    part.contentType = l.mid(13).trimmed();
                }
            }
            part.bytes = section.mid(headEnd + 4);
            out.append(part);
            // Steps over the CRLF, so pos is again at the dashes of a delimiter, as on entering
            // the loop.
            pos = next + 2;
        }
        return out;
    }

    void respond(QTcpSocket *socket, const Request &request)
    {
        Response response = Response::json(404, R"({"message":"404 Not Found"})");
        for (qsizetype i = 0; i < m_script.size(); ++i) {
            const Line &line = m_script[i];
            if (line.method == request.method && request.target.startsWith(line.prefix)) {
                response = line.response;
                if (line.response.once)
                    m_script.removeAt(i);
                break;
            }
        }
        switch (response.kind) {
        case Response::Kind::Silent:
            return;
        case Response::Kind::HangUp:
            socket->abort();
            return;
        case Response::Kind::Endless:
            endless(socket, response);
            return;
        case Response::Kind::Answer:
        case Response::Kind::Trickle:
            break;
        }
        socket->write(head(response) + "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n");
        if (response.kind == Response::Kind::Trickle)
            trickle(socket, response.body, response.trickleMs);
        else
            socket->write(response.body);
    }

    static QByteArray head(const Response &response)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        for (const Header &h : response.headers)
            out += h.first + ": " + h.second + "\r\n";
        return out;
    }

    // No length: the body ends only with the connection. Written a block at a time as the peer
    // takes it, so that the server's own buffer stays small and what grows is the client's.
    static void endless(QTcpSocket *socket, const Response &response)
    {
        socket->write(head(response) + "\r\n");
        const QByteArray block(64 * 1024, 'x');
        const auto more = [socket, block] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * block.size())
                socket->write(block);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    static void trickle(QTcpSocket *socket, const QByteArray &out, int intervalMs)
    {
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, out, sent] {
            if (*sent >= out.size() || socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            socket->write(out.mid((*sent)++, 1));
        });
        timer->start(intervalMs);
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 410: return "Gone";
        case 413: return "Payload Too Large";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return "Status";
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Line> m_script;
    QList<Request> m_requests;
};
