#pragma once

#include "capture/InstanceChannel.h"

#include <QList>
#include <QPointer>

#include <cstdint>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace kv {

// The channel on Windows: while a list is open, the program listens on a named pipe that bears
// the user's SID, open to that user alone, and answers only programs whose process runs as the
// same user. A request is one line ("Capture" or "Clip"); the answer one line: "ok", or
// "failed " or "denied " and the reason.
class Win32InstanceChannel : public InstanceChannel {
    Q_OBJECT
public:
    // Whether the program at the other end of the pipe runs as this user; given the pipe's handle.
    using PeerCheck = std::function<bool(std::intptr_t pipe)>;

    // The user's channel; another name and check are for tests.
    explicit Win32InstanceChannel(QObject *parent = nullptr);
    Win32InstanceChannel(QObject *parent, QString name, PeerCheck sameUser);
    ~Win32InstanceChannel() override;

    // The pipe's name for this user: "kvetchpad-S-1-5-21-…".
    static QString userChannelName();

    bool open() override;
    void close() override;

    void finish(const QString &failure) override;
    void finishClip(const QString &failure) override;

    // What requestCapture() and requestClip() send: `method` is "Capture" or "Clip"; `none`
    // the line for standard error when no program of this user listens. Throws Failure.
    static void ask(const QString &method, const QString &none, const QString &name = userChannelName());

private:
    void accept();
    void read(QLocalSocket *socket);
    void forget(QLocalSocket *socket);

    QString m_name;
    PeerCheck m_sameUser;
    QLocalServer *m_server = nullptr;
    void *m_listening = nullptr;
    QList<QPointer<QLocalSocket>> m_waiting;
    QList<QPointer<QLocalSocket>> m_clipWaiting;
};

} // namespace kv
