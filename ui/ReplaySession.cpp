/*
 * Runs the replay recording and saves clips from it. start() picks a frame source by platform and
 * hands it to a recorder; on X11 and Windows a timer then keeps pointing that source at the window
 * FocusFollower chooses. saveClip() takes a clip out of the recorder on the calling thread and
 * gives it to a worker, which leaves an Outcome under m_mutex and queues deliver(); deliver()
 * joins the worker and emits the result. A set m_recorder means "recording" and a joinable m_saver
 * means "saving", so a save can outlast stop().
 */
#include "ui/ReplaySession.h"

#include "base/Failure.h"
#include "capture/CapturePlatform.h"
#include "replay/ReplayModule.h"
#include "replay/ReplayModuleLoader.h"
#include "replay/ReplayRecording.h"
#include "replay/ScreenCastSource.h"
#include "replay/WindowFrameSource.h"
#include "report/BugDraft.h"
#include "widgets/marking/FrameBlur.h"

#include <QGuiApplication>
#include <QTimer>

namespace kv {

namespace {

// The desktop asks the tester once per run: the screen cast outlives each recording, which only
// borrows it.
class BorrowedSource final : public FrameSource {
public:
    // Takes no ownership: the source must outlive the recorder that holds this wrapper.
    explicit BorrowedSource(FrameSource *source) : m_source(source) {}
    QImage next(std::chrono::milliseconds timeout) override { return m_source->next(timeout); }
    void interrupt() override { m_source->interrupt(); }

private:
    FrameSource *m_source;
};

} // namespace

ReplaySession::ReplaySession(QObject *parent) : QObject(parent) {}

// The window this belongs to is already being taken apart: it hears no more.
ReplaySession::~ReplaySession()
{
    blockSignals(true);
    stop();
    // Destroying a joinable std::thread ends the program, so a running save is waited for. The
    // deliver() call it queued is discarded together with this object.
    if (m_saver.joinable())
        m_saver.join();
}

void ReplaySession::start(std::chrono::seconds length, ReplaySound sound)
{
    // Makes start() work as a restart too, and ends the old recorder's borrowing before the cast
    // below may be reset.
    stop();
    ReplayModule &module = ReplayModuleLoader::module();
    std::unique_ptr<FrameSource> source;
    if (onWaylandSession()) {
        // A cast the desktop ended or the tester refused is asked for again.
        if (m_screenCast && m_screenCast->ended())
            m_screenCast.reset();
        if (!m_screenCast) {
            m_screenCast = module.screenCast();
            m_screenCast->start();
        }
        source = std::make_unique<BorrowedSource>(m_screenCast.get());
    } else if (QGuiApplication::platformName() == QLatin1String("xcb")
               || QGuiApplication::platformName() == QLatin1String("windows")) {
        auto window = module.windowSource();
        // Taken before ownership moves on into module.record(); followFocus() steers the source
        // through this pointer.
        m_window = window.get();
        m_follower = FocusFollower();
        // Zero makes the first real window count as a change in followFocus(), so the new recorder
        // is told the game's process even when the window is the same as in the last recording.
        m_soundWindow = 0;
        source = std::move(window);
    } else {
        throw Failure(QStringLiteral("Повтор не записывается: здесь нет экрана X11 или Wayland."));
    }
    ReplaySettings settings;
    settings.length = length;
    settings.sound = sound;
    m_length = length;
    m_recorder = module.record(std::move(source), settings, [this] {
        // Queued rather than emitted directly, so slots run on this object's thread whichever
        // thread the recorder calls from.
        QMetaObject::invokeMethod(this, &ReplaySession::statusChanged, Qt::QueuedConnection);
    });
    if (m_window) {
        // The focus is read here, on the interface's own connection, in a few microseconds;
        // the source reads the pictures on its thread. Until the next reading the game's window
        // is still read, with whatever covers it: often, so that a glance elsewhere leaves at
        // most a picture or two of the other window.
        m_follow = new QTimer(this);
        m_follow->setInterval(50);
        connect(m_follow, &QTimer::timeout, this, &ReplaySession::followFocus);
        m_follow->start();
        // The timer first fires after 50 ms; this call gives the source its window before the
        // recorder starts.
        followFocus();
    }
    m_recorder->start();
    Q_EMIT statusChanged();
}

void ReplaySession::stop()
{
    if (!m_recorder)
        return;
    // The timer goes before the recorder, because followFocus() uses m_window and m_recorder
    // without checking them. On Wayland it is null and the delete does nothing.
    delete m_follow;
    m_follow = nullptr;
    m_recorder.reset();
    m_window = nullptr;
    Q_EMIT statusChanged();
}

void ReplaySession::followFocus()
{
    const std::uint32_t window = m_follower.update(std::uint32_t(focusedForeignWindow()), FocusFollower::Clock::now());
    m_window->setWindow(window);
    // The process is looked up when the window changes, not on every 50 ms tick.
    if (window != m_soundWindow) {
        m_soundWindow = window;
        m_recorder->setGameProcess(long(windowProcess(WId(window))));
    }
}

ReplayRecorder::Status ReplaySession::status() const
{
    return m_recorder ? m_recorder->status() : ReplayRecorder::Status();
}

void ReplaySession::saveClip(const QString &path)
{
    if (!m_recorder)
        throw Failure(QStringLiteral("Клип не сохранён: запись повтора выключена. Включите её клавишами Ctrl+R."));
    // A finished thread stays joinable until deliver() or awaitSave() joins it, so a new save is
    // refused until the previous result has been picked up.
    if (m_saver.joinable())
        throw Failure(QStringLiteral("Клип не сохранён: предыдущий клип ещё записывается."));
    // Taken before the thread starts: the worker never touches m_recorder, which stop() may reset
    // in the meantime.
    ReplayClip clip = m_recorder->clip();
    if (clip.isEmpty())
        throw Failure(QStringLiteral("Клип не сохранён: в повторе ещё нет ни одного кадра окна игры."));
    if (clip.blank)
        throw Failure(QStringLiteral("Клип не сохранён: все его кадры одного цвета. Так бывает, когда игра в "
                                     "исключительном полноэкранном режиме. Переключите игру в оконный режим "
                                     "или окно без рамки и нажмите клавишу клипа снова."));
    m_saver = std::thread([this, &module = ReplayModuleLoader::module(), clip = std::move(clip), path] {
        Outcome outcome;
        try {
            module.writeClip(clip, path);
            outcome.checksum = BugDraft::checksumOfFile(path);
            if (outcome.checksum.isEmpty())
                throw Failure(QStringLiteral("Клип не записан: файл \"%1\" не читается").arg(path));
            outcome.lastFrame = clip.lastFrame;
        } catch (...) {
            // An exception leaving the thread function would end the program. It becomes text
            // instead, and a non-empty failure is what deliver() takes for a failed save.
            outcome.failure = currentFailureMessage();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_outcome = std::move(outcome);
        }
        QMetaObject::invokeMethod(this, &ReplaySession::deliver, Qt::QueuedConnection);
    });
}

void ReplaySession::writeBlurred(const QString &from, const QString &to, const FrameBlur &blur)
{
    const FrameFilter filter{[&blur](QSize size) { return blur.regionsOn(size); }, &FrameBlur::blurWhole};
    ReplayModuleLoader::module().rewriteClip(from, to, filter);
}

void ReplaySession::awaitSave()
{
    // After the join the outcome is surely stored, so the direct deliver() sends the signal before
    // this returns. The call the worker queued then finds nothing and does nothing.
    if (m_saver.joinable())
        m_saver.join();
    deliver();
}

void ReplaySession::deliver()
{
    std::optional<Outcome> outcome;
    {
        const std::lock_guard lock(m_mutex);
        outcome.swap(m_outcome);
    }
    if (!outcome)
        return;
    // Joined before the signals go out, so saving() is already false in their slots and a slot may
    // start the next save.
    if (m_saver.joinable())
        m_saver.join();
    if (outcome->failure.isEmpty())
        Q_EMIT clipSaved(outcome->checksum, outcome->lastFrame);
    else
        Q_EMIT clipFailed(outcome->failure);
}

QString ReplaySession::statusText() const
{
    if (!m_recorder)
        return QStringLiteral("Повтор выключен (Ctrl+R)");
    const ReplayRecorder::Status now = m_recorder->status();
    if (!now.problem.isEmpty())
        return QStringLiteral("Повтор не пишется: ") + now.problem;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.buffered).count();
    QString text = QStringLiteral("● Повтор: %1 из %2 с").arg(seconds).arg(m_length.count());
    // Dropped frames alone add nothing to the line. With a rateCap of 30, 28 frames per second
    // reports skipping (28 + 1 < 30), while 29 passes as keeping up. If the rate keeps up but the
    // cap is below the default maximum, the cap itself is shown.
    if (now.droppedFrames > 0 && now.rateCap > 0 && now.framesPerSecond + 1 < now.rateCap)
        text += QStringLiteral(", пропуск кадров");
    else if (now.droppedFrames > 0 && now.rateCap < ReplaySettings().maxFramesPerSecond)
        text += QStringLiteral(", %1 к/с").arg(now.rateCap);
    if (!now.soundProblem.isEmpty())
        text += QStringLiteral(", без звука: ") + now.soundProblem;
    else if (!now.sound.isEmpty())
        text += QStringLiteral(", ") + now.sound;
    return text;
}

} // namespace kv
