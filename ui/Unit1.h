#pragma once

#include "widgets/TForm.h"
#include "report/ReportCounters.h"
#include "report/ReportFile.h"
#include "tracker/TrackerQueue.h"
#include "replay/ReplaySound.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QHideEvent;
class QImage;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShortcut;

namespace kv {
class BackgroundPictureLoad;
class StagedBytes;
struct BugDraft;
class DraftKeeper;
struct ListState;
struct UnfinishedList;
class DropPanel;
class FrameBlur;
class ImagePicture;
class GlobalShortcut;
class InstanceChannel;
class ReplaySession;
class ScreenGrabber;
class SpeedButton;
class TImage;
class TOpenPictureDialog;
} // namespace kv

// The bug entry window: one bug after another is described here and appended to the report,
// and the list is finished with its statistics.
class TForm1 : public TForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget *owner = nullptr);
    ~TForm1() override;

    // On the window, in tab order.
    QComboBox *stepen;              // severity list — the five grades, "Надо исправить" at start
    QPushButton *Button1;           // "Выбрать скриншот" — picks the screenshot (Button1Click)
    kv::DropPanel *Panel1;          // the screenshot panel; takes dropped pictures
    QFrame *Panel2;                 // the description panel
    QPushButton *Button2;           // "Следующий баг" — saves the bug, numbers the next (Next)
    QPushButton *Button3;           // "Закончить" — saves the last bug and the statistics (Finish)
    // On the window, without a tab stop.
    QLabel *bugnomer;               // "Баг № <list>-<ordinal>" — the heading of the bug on screen
    QLabel *Label2;                 // "Степень бага:" — names the severity list
    kv::SpeedButton *SpeedButton1;  // question mark — opens the help window
    QLabel *Label3;                 // "Скриншоты должны находиться в одной папке" — notice, line 1
    QLabel *Label5;                 // "с программой!" — notice, line 2
    // In Panel1.
    QLabel *Label1;                 // "Скриншот" — the panel's caption
    kv::TImage *Image1;             // the screenshot, stretched over 256 × 240
    // In Panel2.
    QLabel *Label4;                 // "Описание бага" — the panel's caption
    QPlainTextEdit *opisanie;       // the description, copied into the report as typed
    // Not on screen.
    kv::TOpenPictureDialog *OpenPictureDialog1; // the picture dialog with its preview pane

    // The ordinal of the bug on screen.
    int Tag = 1;

    // Called by the start window's Create before it shows this window: the new list's report,
    // its number for the headings, and a clean slate for its first bug.
    void startList(const kv::ReportFile &report, const QString &listNumber = {});
    // The same for a list left unfinished: the bug on screen is the next one after those
    // saved, with its draft put back when there is one, and the counts are theirs.
    void continueList(const kv::ReportFile &report, const QString &listNumber, const kv::ListState &state);
    // The severity chosen in `stepen` (its item data), and choosing one.
    kv::Severity severity() const;
    void setSeverity(kv::Severity severity);

    // Whether the list begun by the last startList() was finished with its statistics.
    bool listFinished() const { return m_listFinished; }

    // Puts the draft kept for this list's report back on screen when it is the draft of the bug
    // the window shows (same list number, same ordinal): description, severity and screenshot,
    // a screenshot file that no longer loads left out. Whether a draft was put back.
    bool restoreDraft();
    // How far the draft may lag behind the screen; takes effect at the next startList().
    std::chrono::milliseconds draftInterval = std::chrono::seconds(1);
    // The keeper of the list's draft; null before a list starts or without a report folder.
    kv::DraftKeeper *draftKeeper() const { return m_draft.get(); }
    // Removes the draft of the report's folder: a new list replaced the one it belonged to.
    void discardDraft() { clearDraft(); }
    // The window has closed on the list: what the draft's keeper still holds reaches the disk
    // and the keeper stops, so the draft stays as the tester left it for whoever continues or
    // replaces the list, this program or another.
    void settleDraft() { stopDraft(); }

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void SpeedButton1Click();
    // A picture file dropped onto the screenshot panel: taken as if confirmed in the dialog,
    // loaded before the handler returns.
    void Panel1Drop(const QString &path);
    // A file confirmed in the picture dialog loads while the window goes on answering; the bug
    // takes it when it is ready, or at the latest when anything needs the bug's screenshot
    // (Next, Finish, marking, the window's closing), which waits for it here. A failed load
    // throws its failure from here, or shows it in the error box when it ends on its own, and
    // leaves the bug's screenshot as it was. No-op without a load running.
    void awaitScreenshot();
    // Where picked files load, one at a time.
    kv::BackgroundPictureLoad *screenshotLoad() const { return m_picking.get(); }
    // Picture data dropped onto the screenshot panel: taken as a pasted screenshot.
    void Panel1ImageDrop(const QImage &image);
    // PNG bytes dropped or pasted: kept as they are and written so when the bug is saved, once
    // they have been read through off this thread; they become the bug's screenshot on screen
    // once decoded, as a picked file does (awaitScreenshot()), but Next and Finish wait only
    // for the reading through, with the bytes already written beside the report under no name.
    // A picture whose header is past the size caps is refused at once.
    void Panel1PngDrop(const QByteArray &png);
    // Ctrl+V or Shift+Insert outside the description: a picture on the clipboard becomes the
    // bug's screenshot, written beside the report as PNG when the bug is saved.
    void PasteScreenshot();
    // The pasted or dropped picture of the bug on screen; null when its screenshot is a file.
    std::shared_ptr<kv::ImagePicture> pastedScreenshot() const { return m_pasted; }
    // The capture key or `kvetchpad --capture` while the list is open: the game's window, or
    // the screen, becomes the bug's screenshot as a pasted picture does (ui/Unit1_Capture.cpp).
    void CaptureScreenshot();
    // What the screenshot panel's tool tip tells of the capture after naming the capture key,
    // F2 and paste: why the key works only in the program's windows, or why the last capture
    // took nothing; empty when all is well.
    QString captureNotice() const;
    // F2 or a double click on the picture area: the marking window for the bug's screenshot.
    // Kept marks show in the picture area and reach the report as a marked copy of the
    // screenshot; they stay editable until the bug is saved.
    void MarkScreenshot();
    // Whether the bug on screen has marks on its screenshot.
    bool screenshotMarked() const { return currentMarks() != nullptr; }
    // Whether a mark of the screenshot blurs a part of it: the unmarked picture is then never
    // handed on.
    bool screenshotBlurred() const;
    // The blur marks of the bug's screenshot, for its clip, with those of a draft put back.
    kv::FrameBlur screenshotBlur() const;

    // Called by the start window once the list is on screen: when a tracker profile is active,
    // every bug saved from now on also goes to the tracker (ui/Unit1_Tracker.cpp). `newList`:
    // Create; else the list is continued and keeps the id it was given at its Create.
    // `kept`: the unfinished list the new one replaces, whose saved bugs still go.
    void handOffList(const kv::ReportHeader &fields, bool newList, const kv::UnfinishedList *kept = nullptr);
    // Where the list's bugs go; null when they stay in the folder only.
    kv::TrackerQueue *handOff() const { return m_handOff; }
    // Ctrl+T: the "Трекер" window.
    void TrackerClick();
    // Beside the severity list's caption: what waits for the tracker, what went, what failed.
    QLabel *trackerStatus = nullptr;

    // The replay clip (ui/Unit1_Replay.cpp). Ctrl+R switches the rolling buffer of the game's
    // last seconds on and off for the open list; the clip key or `kvetchpad --clip` saves it
    // into the bug on screen, beside the report as "<list>-<bug>.mp4" once the bug is saved.
    // A bug without a screenshot takes the clip's last picture.
    void ReplayClick();
    void ClipClick();
    // Set by --replay: every list records from its start, keeping this much; 0 when off.
    static std::chrono::seconds replayFromStart;
    // Set by --replay-sound: what the replay records of the sound.
    static kv::ReplaySound replaySound;
    // Whether the bug on screen has a saved clip; and waiting for one being saved.
    bool hasClip() const { return !m_clipChecksum.isEmpty(); }
    void awaitClip();
    kv::ReplaySession *replay() const { return m_replay; }
    // Left of the bug's heading: whether the replay records, how much, and the bug's clip.
    QLabel *replayStatus = nullptr;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void connectPicker();
    void pickScreenshot(const QString &name);
    void connectCapture();
    void beginCapture();
    void endCapture();
    void takeCapturedScreenshot(const QImage &image);
    void captureFailed(const QString &message);
    void setCaptureNotice(const QString &notice);
    void createControls();
    void connectHandlers();
    void takeScreenshot(const QString &name);
    void takePastedScreenshot(const QImage &image);
    void takePastedPng(const QByteArray &png);
    QString bugHeading() const;
    void awaitScreenshotToSave();
    QString placeScreenshot();
    void dropArrivingPng();
    QByteArray currentBugBlock(const QString &imageName, const QString &clipName) const;
    void connectDraft();
    void startDraft();
    void stopDraft();
    void noteDraft();
    void clearDraft();
    struct Marking;
    void connectMarking();
    const Marking *currentMarks() const;
    QString placeMarkedScreenshot() const;
    std::shared_ptr<kv::ImagePicture> draftPicture() const;
    bool restoreDraftPicture(const kv::BugDraft &draft, kv::DraftKeeper *keeper);
    void connectTracker();
    std::optional<kv::TrackedBug> trackedBug(const QString &imageName, const QString &clipName) const;
    void handOffBug(const std::optional<kv::TrackedBug> &bug, bool saved);
    void showHandOffStatus();
    void connectReplay();
    void beginReplay();
    void endReplay();
    void startReplay(std::chrono::seconds length);
    void takeSavedClip(const QByteArray &checksum, const QImage &lastFrame);
    void clipFailed(const QString &message);
    void showNotice(const QString &message);
    QString placeClip() const;
    void restoreDraftClip(const QByteArray &checksum, const QByteArray &blur);
    void forgetClip();
    void showReplayStatus();
    QByteArray reportFileName() const;

    std::shared_ptr<kv::ImagePicture> m_pasted;
    // PNG bytes pasted or dropped for the bug on screen, from the moment they came until the
    // bug's picture changes: their verdict, their file written under no name, and whether the
    // picture decoded from them is m_pasted yet.
    struct ArrivingPng {
        std::shared_future<void> verdict;
        std::unique_ptr<kv::StagedBytes> staged;
        bool decoded = false;
        ~ArrivingPng();
    };
    std::shared_ptr<ArrivingPng> m_arriving;
    std::unique_ptr<kv::BackgroundPictureLoad> m_picking;
    kv::GlobalShortcut *m_keyGrab = nullptr;
    kv::InstanceChannel *m_captureService = nullptr;
    kv::ScreenGrabber *m_screenCapture = nullptr;
    QShortcut *m_captureShortcut = nullptr;
    QString m_grabNotice;
    QString m_captureNotice;
    kv::ReportFile m_report;
    QString m_listNumber;
    bool m_listStarted = false;
    bool m_listFinished = false;
    std::shared_ptr<kv::DraftKeeper> m_draft;
    std::weak_ptr<kv::ImagePicture> m_draftPicture;
    std::shared_ptr<Marking> m_marking;
    QPointer<kv::TrackerQueue> m_handOff;
    QString m_listId;
    kv::ReportHeader m_listFields;
    QString m_handOffProblem;
    kv::ReplaySession *m_replay = nullptr;
    kv::GlobalShortcut *m_clipGrab = nullptr;
    QShortcut *m_clipShortcut = nullptr;
    QByteArray m_clipChecksum;
    // The blur the clip gets, as a draft put back after a crash kept it (FrameBlur::saved):
    // its screenshot came back with the blur drawn in and no marks.
    QByteArray m_clipBlur;
    QString m_replayProblem;
    // Why the last clip was not saved; shown until the next one is asked for.
    QString m_clipProblem;
};

extern TForm1 *Form1;

// The screenshot of the bug on screen (full path, empty for none) and the counts of the list.
extern QString shotpath;
extern kv::ReportCounters counters;
