#pragma once

#include "replay/FocusFollower.h"
#include "replay/ReplayRecorder.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QTimer;

namespace kv {

class FrameBlur;
class ReplayRecording;
class ScreenCastSource;
class WindowFrameSource;

// The replay clip of an open list: the rolling buffer of what the capture key would capture
// (on X11 and Windows the game's window, followed as the focus moves as FocusFollower says,
// never one of the program's own; on Wayland the desktop's screen cast), and the saving of its last seconds into
// a file on a worker, so that the interface never waits for the encoder or the disk.
class ReplaySession : public QObject {
    Q_OBJECT
public:
    explicit ReplaySession(QObject *parent = nullptr);
    ~ReplaySession() override;

    // Throws Failure with the tester's message when nothing can be recorded here.
    void start(std::chrono::seconds length, ReplaySound sound = ReplaySound::Game);
    void stop();
    bool recording() const { return m_recorder != nullptr; }
    ReplayRecorder::Status status() const;

    // Writes the buffer's last seconds as MP4 to `path` (a new file) on a worker; clipSaved() or
    // clipFailed() follows. Throws Failure when nothing is recorded, when every picture of the
    // clip is blank, or when a save is running.
    void saveClip(const QString &path);
    bool saving() const { return m_saver.joinable(); }
    // Returns once a running save has ended and its signal has been sent.
    void awaitSave();

    // Writes the clip at `from` anew at `to` (a new file) with the screenshot's blur on every
    // picture, and returns once it is on disk. Throws Failure with the tester's message; then
    // nothing is left at `to`.
    static void writeBlurred(const QString &from, const QString &to, const FrameBlur &blur);

    // The tester's line for the window: what is recorded, what is dropped, what went wrong.
    QString statusText() const;

Q_SIGNALS:
    void statusChanged();
    // The clip's file is whole and on disk: its SHA-256 (hex) and the last picture it shows.
    void clipSaved(const QByteArray &checksum, const QImage &lastFrame);
    void clipFailed(const QString &message);

private:
    struct Outcome {
        QByteArray checksum;
        QImage lastFrame;
        QString failure;
    };
    void followFocus();
    void deliver();

    // Declared first, so that it outlives the recording that borrows it.
    std::unique_ptr<ScreenCastSource> m_screenCast;
    std::unique_ptr<ReplayRecording> m_recorder;
    WindowFrameSource *m_window = nullptr;
    FocusFollower m_follower;
    std::uint32_t m_soundWindow = 0; // the window whose process's sound was last asked for
    QTimer *m_follow = nullptr;
    std::chrono::seconds m_length{0};
    std::thread m_saver;
    std::mutex m_mutex;
    std::optional<Outcome> m_outcome;
};

} // namespace kv
