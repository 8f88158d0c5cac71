#include "ui/Unit1.h"

#include "base/Failure.h"
#include "base/NativeName.h"
#include "base/ProgramProcess.h"
#include "capture/CaptureKey.h"
#include "capture/CapturePlatform.h"
#include "capture/GlobalShortcut.h"
#include "capture/InstanceChannel.h"
#include "picture/BackgroundPictureLoad.h"
#include "report/BugDraft.h"
#include "report/ClipStaging.h"
#include "report/DraftFile.h"
#include "report/DraftKeeper.h"
#include "report/ScreenshotPlacement.h"
#include "ui/ReplaySession.h"
#include "widgets/Fonts.h"
#include "widgets/Guard.h"
#include "widgets/marking/FrameBlur.h"

#include <QApplication>
#include <QLabel>
#include <QShortcut>
#include <QToolTip>

#include <cstdio>

std::chrono::seconds TForm1::replayFromStart{0};
kv::ReplaySound TForm1::replaySound = kv::ReplaySound::Game;

namespace {

constexpr std::chrono::seconds defaultReplayLength{30};

// The recorder's and the file steps' failures say what failed in Russian already; anything
// else (a library's own text) is put after a sentence that does.
QString clipFailureText(const QString &message)
{
    if (!message.isEmpty() && message.front().script() == QChar::Script_Cyrillic)
        return message;
    return QStringLiteral("Клип не сохранён: ") + message;
}

} // namespace

// The status stands left of the bug's heading, where the window has room, so that none of its
// own controls moves; its tool tip names the keys.
void TForm1::connectReplay()
{
    replayStatus = new QLabel(this);
    replayStatus->setFont(kv::uiFont(11));
    replayStatus->setGeometry(8, 14, 216, 16);
    m_replay = new kv::ReplaySession(this);
    m_clipGrab = kv::makeGlobalShortcut(this);
    m_clipShortcut = new QShortcut(this);
    m_clipShortcut->setContext(Qt::ApplicationShortcut);
    m_clipShortcut->setEnabled(false);
    auto *toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);

    const auto clip = kv::guarded([this] { ClipClick(); });
    connect(toggle, &QShortcut::activated, this, kv::guarded([this] { ReplayClick(); }));
    connect(m_clipGrab, &kv::GlobalShortcut::pressed, this, clip);
    connect(m_clipShortcut, &QShortcut::activated, this, clip);
    connect(m_captureService, &kv::InstanceChannel::clipRequested, this, clip);
    connect(m_replay, &kv::ReplaySession::statusChanged, this, [this] { showReplayStatus(); });
    connect(m_replay, &kv::ReplaySession::clipSaved, this,
            kv::guarded([this](const QByteArray &checksum, const QImage &lastFrame) { takeSavedClip(checksum, lastFrame); }));
    connect(m_replay, &kv::ReplaySession::clipFailed, this,
            kv::guarded([this](const QString &message) { clipFailed(message); }));
    showReplayStatus();
}

// With the list on screen: the clip key, and the recording when --replay asks for it from the
// start. A recording that cannot start leaves the list as it is, with the reason in the status.
void TForm1::beginReplay()
{
    const QKeySequence keys = kv::clipKey();
    m_clipShortcut->setKey(keys);
    m_clipShortcut->setEnabled(true);
    if (const QString notice = m_clipGrab->grab(keys[0]); !notice.isEmpty())
        kv::ProgramProcess::write(stderr, QStringLiteral("kvetchpad: ") + notice + u'\n');
    if (replayFromStart.count() > 0 && !m_replay->recording())
        startReplay(replayFromStart);
}

// A clip still being written when the window closes lands in the bug's draft first.
void TForm1::endReplay()
{
    m_replay->awaitSave();
    m_clipGrab->release();
    m_clipShortcut->setEnabled(false);
    m_replay->stop();
    m_replayProblem.clear();
    m_clipProblem.clear();
    showReplayStatus();
}

void TForm1::startReplay(std::chrono::seconds length)
{
    try {
        m_replay->start(length, replaySound);
        m_replayProblem.clear();
    } catch (...) {
        m_replayProblem = kv::currentFailureMessage();
        kv::ProgramProcess::write(stderr, QStringLiteral("kvetchpad: ") + m_replayProblem + u'\n');
    }
    showReplayStatus();
}

void TForm1::ReplayClick()
{
    if (m_replay->recording()) {
        m_replay->stop();
        m_replayProblem.clear();
        showReplayStatus();
        return;
    }
    startReplay(replayFromStart.count() > 0 ? replayFromStart : defaultReplayLength);
}

// The clip is written under a hidden name beside the report while the tester goes on; it
// becomes the bug's only when it is whole (takeSavedClip).
void TForm1::ClipClick()
{
    m_clipProblem.clear();
    if (!m_report.folder()) {
        clipFailed(QStringLiteral("Клип не сохранён: у баг-листа нет папки отчёта."));
        return;
    }
    // A second press while a clip is being written only says so: the clip under way is the
    // bug's, and whoever asked for it hears how it went.
    if (m_replay->saving()) {
        showNotice(QStringLiteral("Клип уже сохраняется."));
        return;
    }
    const kv::ClipStaging staging(*m_report.folder(), reportFileName());
    // Left by a save that a kill cut short; this program holds the list, so no one else writes it.
    staging.discardPart();
    try {
        m_replay->saveClip(staging.partPath());
    } catch (...) {
        clipFailed(kv::currentFailureMessage());
        return;
    }
    showReplayStatus();
}

void TForm1::takeSavedClip(const QByteArray &checksum, const QImage &lastFrame)
{
    const kv::HeldFolder *folder = m_report.folder().get();
    if (!m_clipShortcut->isEnabled() || !folder) {
        if (folder)
            kv::ClipStaging(*folder, reportFileName()).discardPart();
        clipFailed(QStringLiteral("Клип не сохранён: баг-лист закрыт."));
        return;
    }
    // A saved bug's draft, clip included, may still be on its way out: it goes first.
    if (m_draft)
        m_draft->flush();
    try {
        kv::ClipStaging(*folder, reportFileName()).take();
    } catch (...) {
        clipFailed(kv::currentFailureMessage());
        return;
    }
    m_clipChecksum = checksum;
    m_clipProblem.clear();
    if (shotpath.isEmpty() && !m_pasted && !m_picking->isBusy() && !lastFrame.isNull())
        takePastedScreenshot(lastFrame);
    noteDraft();
    if (m_draft)
        m_draft->flush();
    showReplayStatus();
    QApplication::alert(this);
    m_captureService->finishClip({});
}

void TForm1::clipFailed(const QString &message)
{
    m_clipProblem = clipFailureText(message);
    showNotice(m_clipProblem);
    showReplayStatus();
    m_captureService->finishClip(m_clipProblem);
}

// No box: the tester may be in the game.
void TForm1::showNotice(const QString &message)
{
    kv::ProgramProcess::write(stderr, QStringLiteral("kvetchpad: ") + message + u'\n');
    replayStatus->setToolTip(message);
    if (QWidget *active = QApplication::activeWindow())
        QToolTip::showText(active->mapToGlobal(active->rect().center()), message, active);
    else
        QApplication::alert(this);
}

void TForm1::awaitClip()
{
    m_replay->awaitSave();
}

// The bug's clip beside the page under the bug's own name; empty for a bug without one. With the
// screenshot blurred, the clip beside the page is a copy with the same blur, written under the
// part's name first: the clip as it was recorded never lands there.
QString TForm1::placeClip() const
{
    if (m_clipChecksum.isEmpty() || !m_report.folder())
        return {};
    const kv::HeldFolder &folder = *m_report.folder();
    const QString name = kv::ScreenshotPlacement::clipName(m_listNumber, Tag);
    const QByteArray staged = kv::DraftFile::clipNameFor(reportFileName());
    const kv::FrameBlur blur = screenshotBlur();
    if (blur.isEmpty())
        return kv::ScreenshotPlacement::placeStagedFile(folder, name, staged);
    const kv::ClipStaging staging(folder, reportFileName());
    staging.discardPart();
    const struct PartGoes {
        const kv::ClipStaging &staging;
        ~PartGoes() { staging.discardPart(); }
    } partGoes{staging};
    kv::ReplaySession::writeBlurred(folder.filePath(kv::NativeName::decode(staged)), staging.partPath(), blur);
    return kv::ScreenshotPlacement::placeStagedFile(folder, name, kv::DraftFile::clipPartNameFor(reportFileName()));
}

// A clip named by the draft comes back only with the very bytes it was saved with.
void TForm1::restoreDraftClip(const QByteArray &checksum, const QByteArray &blur)
{
    m_clipChecksum.clear();
    m_clipBlur.clear();
    if (checksum.isEmpty() || !m_report.folder())
        return;
    const QString staged = m_report.folder()->filePath(kv::NativeName::decode(kv::DraftFile::clipNameFor(reportFileName())));
    if (kv::BugDraft::checksumOfFile(staged) == checksum) {
        m_clipChecksum = checksum;
        m_clipBlur = blur;
    }
    showReplayStatus();
}

// The line says "клип в баге" from the line's own state, which the recording's updates may
// not refresh soon, or at all with the replay off: the next bug's line is made at once.
void TForm1::forgetClip()
{
    m_clipChecksum.clear();
    m_clipBlur.clear();
    showReplayStatus();
}

void TForm1::showReplayStatus()
{
    QString text = m_replayProblem.isEmpty() ? m_replay->statusText() : m_replayProblem;
    if (m_replay->saving())
        text += QStringLiteral(" · клип сохраняется");
    else if (!m_clipChecksum.isEmpty())
        text += QStringLiteral(" · клип в баге");
    // A failed clip is the line's news until the next one is asked for; the recording's state
    // stays in the tool tip.
    const QString line = m_clipProblem.isEmpty() ? text : m_clipProblem;
    if (!m_clipProblem.isEmpty())
        text = m_clipProblem + u'\n' + text;
    replayStatus->setText(replayStatus->fontMetrics().elidedText(line, Qt::ElideRight, replayStatus->width()));
    replayStatus->setToolTip(text + QStringLiteral("\n\nCtrl+R — включить или выключить запись повтора\n%1 — "
                                                   "сохранить последние секунды в этот баг")
                                        .arg(kv::clipKey().toString(QKeySequence::PortableText)));
}
