#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>

namespace kv {

// What `kvetchpad --capture` and `kvetchpad --clip` reach: while a list is open, the program
// owns the name org.example.kvetchpad on the user's session bus and captures, or saves the
// replay clip, when asked there. The answer
// is sent when the capture is over, so the asking command can tell how it went. Only
// programs of the same user are answered.
class CaptureService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.kvetchpad.Capture")
public:
    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;

    explicit CaptureService(QObject *parent = nullptr);
    ~CaptureService() override;

    // Offers the capture on the session bus; false when there is none or another program of
    // this user has a list open and holds the name.
    bool open();
    void close();

    // The outcome of the capture requested() asked for: an empty message for a picture taken.
    void finish(const QString &failure);
    // The same for the clip clipRequested() asked for.
    void finishClip(const QString &failure);

public Q_SLOTS:
    Q_SCRIPTABLE void Capture();
    Q_SCRIPTABLE void Clip();

Q_SIGNALS:
    void requested();
    void clipRequested();

private:
    bool m_open = false;
    QList<QDBusMessage> m_waiting;
    QList<QDBusMessage> m_clipWaiting;
};

// `kvetchpad --capture`: asks the running program with a list open to capture and waits for
// the answer. Throws Failure with a line for standard error when there is none or it failed.
// Needs a QCoreApplication.
void requestCapture();
// `kvetchpad --clip`: the same for saving the replay clip into the bug on screen.
void requestClip();

} // namespace kv
