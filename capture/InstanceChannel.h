#pragma once

#include <QObject>
#include <QString>

namespace kv {

// What `kvetchpad --capture` and `kvetchpad --clip` reach: while a list is open, the program
// listens for another run of it asking to capture, or to save the replay clip. The asking run
// hears how it went only when the capture is over. Only programs of the same user are answered.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts listening; false when the desktop offers no channel or another program of this user
    // has a list open and listens already.
    virtual bool open() = 0;
    virtual void close() = 0;

    // The outcome of the capture requested() asked for: an empty message for a picture taken.
    virtual void finish(const QString &failure) = 0;
    // The same for the clip clipRequested() asked for.
    virtual void finishClip(const QString &failure) = 0;

Q_SIGNALS:
    void requested();
    void clipRequested();
};

} // namespace kv
