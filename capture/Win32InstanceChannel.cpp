/*
 * Lets a second process of the same user ask the running program for a capture or a clip and wait
 * for the outcome. On the listening side open() claims the name, accept() passes each connection
 * to read(), and read() parks a valid request's socket in a waiting list and emits a signal;
 * finish() or finishClip() later answers that whole list. On the asking side ask() blocks until a
 * line comes back and throws Failure for anything but "ok". The server and its mutex are held and
 * given up together.
 */
#include "capture/Win32InstanceChannel.h"

#include "base/Failure.h"
#include "capture/Win32ProcessUser.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <windows.h>

#include <algorithm>

namespace kv {

namespace {

// A capture may wait for a modal window of the program to close; the replay's clip for its
// encoder.
constexpr int answerTimeout = 120 * 1000;
constexpr qsizetype longestLine = 4096;

// An empty failure means success. Clearing the list at the end matters to read(), which emits its
// signal only for the first socket in an empty list.
void answer(QList<QPointer<QLocalSocket>> &waiting, const QString &failure)
{
    const QByteArray line = failure.isEmpty() ? QByteArray("ok\n") : "failed " + failure.toUtf8() + '\n';
    for (const QPointer<QLocalSocket> &socket : std::as_const(waiting))
        if (socket) {
            socket->write(line);
            // The list may be closing, and the socket with it.
            socket->waitForBytesWritten(1000);
            socket->disconnectFromServer();
        }
    waiting.clear();
}

} // namespace

// The other end of a listening pipe is the client, hence the true; ask() passes false for the same
// check.
Win32InstanceChannel::Win32InstanceChannel(QObject *parent)
    : Win32InstanceChannel(parent, userChannelName(),
                           [](std::intptr_t pipe) { return Win32ProcessUser::pipePeerIsThisUser(pipe, true); })
{
}

Win32InstanceChannel::Win32InstanceChannel(QObject *parent, QString name, PeerCheck sameUser)
    : InstanceChannel(parent), m_name(std::move(name)), m_sameUser(std::move(sameUser))
{
}

Win32InstanceChannel::~Win32InstanceChannel()
{
    close();
}

// Both ends build the name here, so they meet without any setting. The user name stands in when
// the token cannot be read.
QString Win32InstanceChannel::userChannelName()
{
    const QString user = Win32ProcessUser::currentText();
    return QStringLiteral("kvetchpad-") + (user.isEmpty() ? qEnvironmentVariable("USERNAME") : user);
}

// Several servers may listen on one pipe name on Windows, and a client reaches any of them: a
// mutex of the same name in the session lets one program of the user listen at a time.
bool Win32InstanceChannel::open()
{
    if (m_server)
        return true;
    const std::wstring mutexName = (QStringLiteral("Local\\") + m_name).toStdWString();
    // Nobody owns or waits for the mutex: its existence is the claim, and it ends with the last
    // handle, even if the process crashes.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (!mutex)
        return false;
    // An existing mutex also yields a valid handle, so only the last error tells, and it must be
    // read before another call changes it. Closing the handle keeps this process from prolonging
    // the other's claim.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        delete server;
        CloseHandle(mutex);
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this] { accept(); });
    m_server = server;
    m_listening = mutex;
    return true;
}

void Win32InstanceChannel::close()
{
    if (!m_server)
        return;
    // Answers go out first, because the sockets are children of the server and are deleted with
    // it. The mutex is closed last, so no other instance claims the name while this one still
    // listens.
    finish(QStringLiteral("The list was closed before the capture."));
    finishClip(QStringLiteral("The list was closed before the clip was saved."));
    m_server->close();
    delete m_server;
    m_server = nullptr;
    CloseHandle(static_cast<HANDLE>(m_listening));
    m_listening = nullptr;
}

void Win32InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { forget(socket); });
        // Bytes that came before readyRead was connected may raise no further signal.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void Win32InstanceChannel::read(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        // A line that is not complete yet waits for the next readyRead; more than 4096 bytes
        // without a line end drop the connection.
        if (socket->bytesAvailable() > longestLine)
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine(longestLine).trimmed();
    // One request a connection: what follows it is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const bool clip = request == "Clip";
    if (!clip && request != "Capture") {
        socket->write("failed Kvetchpad does not know the request \"" + request.left(64) + "\".\n");
        socket->disconnectFromServer();
        return;
    }
    // Checked before the socket joins a list, so a refused program starts no work.
    if (!m_sameUser(socket->socketDescriptor())) {
        socket->write(clip ? "denied Only the user who runs Kvetchpad may save a clip.\n"
                           : "denied Only the user who runs Kvetchpad may capture.\n");
        socket->disconnectFromServer();
        return;
    }
    QList<QPointer<QLocalSocket>> &waiting = clip ? m_clipWaiting : m_waiting;
    waiting << socket;
    // Later requests share the work under way: three "Capture" lines before finish() give one
    // requested() and three answers. The socket is added before the signal, as a slot may call
    // finish() at once.
    if (waiting.size() == 1)
        Q_EMIT(clip ? clipRequested() : requested());
}

void Win32InstanceChannel::forget(QLocalSocket *socket)
{
    m_waiting.removeAll(socket);
    m_clipWaiting.removeAll(socket);
    // Not deleted directly, since this runs inside the socket's own signal.
    socket->deleteLater();
}

void Win32InstanceChannel::finish(const QString &failure)
{
    answer(m_waiting, failure);
}

void Win32InstanceChannel::finishClip(const QString &failure)
{
    answer(m_clipWaiting, failure);
}

// Uses only blocking waits, so the caller needs no running event loop.
void Win32InstanceChannel::ask(const QString &method, const QString &none, const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(5000))
        throw Failure(none);
    // A program of another user may have made a pipe of this name first, to hear the requests.
    if (!Win32ProcessUser::pipePeerIsThisUser(socket.socketDescriptor(), false))
        throw Failure(none);
    socket.write(method.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(5000))
        throw Failure(none);
    const QDeadlineTimer deadline(answerTimeout);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired())
            throw Failure(QStringLiteral("kvetchpad: the running Kvetchpad did not answer in %1 s").arg(answerTimeout / 1000));
        // Waits in slices of at most a second, so a false result is often just a timeout. Only a
        // closed connection without a full line counts as the other program's end; an answer that
        // came just before the close is still read.
        if (!socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 1000)))
            && socket.state() == QLocalSocket::UnconnectedState && !socket.canReadLine())
            throw Failure(QStringLiteral("kvetchpad: the running Kvetchpad ended before it answered"));
    }
    const QString line = QString::fromUtf8(socket.readLine(longestLine)).trimmed();
    if (line == QLatin1String("ok"))
        return;
    // The kind is cut off for the user: "failed No memory" is thrown as "kvetchpad: No memory".
    for (const QLatin1String kind : {QLatin1String("failed "), QLatin1String("denied ")})
        if (line.startsWith(kind))
            throw Failure(QStringLiteral("kvetchpad: ") + line.mid(kind.size()));
    throw Failure(QStringLiteral("kvetchpad: the running Kvetchpad gave an answer this one does not know: ") + line.left(64));
}

} // namespace kv
