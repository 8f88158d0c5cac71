#include "ui/Unit1.h"

#include "base/Failure.h"
#include "picture/BackgroundPictureLoad.h"
#include "picture/ImagePicture.h"
#include "picture/PictureLimits.h"
#include "widgets/TImage.h"
#include "report/DraftKeeper.h"
#include "report/ListJournal.h"
#include "report/ReportBlocks.h"
#include "report/ScreenshotPlacement.h"
#include "report/StagedBytes.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

QString shotpath;
kv::ReportCounters counters;

namespace {

// The memo's text as the report stores it: every line break CR LF, every other character as
// typed (plain-text export would turn no-break spaces into blanks).
QString descriptionOf(const QPlainTextEdit *memo)
{
    QString text = memo->document()->toRawText();
    QString out;
    out.reserve(text.size() + text.size() / 32);
    for (const QChar c : std::as_const(text)) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == u'\n')
            out += QLatin1String("\r\n");
        else
            out += c;
    }
    return out;
}

} // namespace

void TForm1::startList(const kv::ReportFile &report, const QString &listNumber)
{
    m_picking->cancel();
    dropArrivingPng();
    stopDraft();
    m_report = report;
    m_listNumber = listNumber;
    m_listFinished = false;
    Tag = 1;
    counters = {};
    shotpath.clear();
    m_pasted.reset();
    forgetClip();
    opisanie->clear();
    // At program start the preview is shown, empty; a later list begins like a new bug.
    if (m_listStarted) {
        Image1->setPicture(nullptr);
        Image1->hide();
    }
    m_listStarted = true;
    bugnomer->setText(bugHeading());
    startDraft();
}

void TForm1::continueList(const kv::ReportFile &report, const QString &listNumber, const kv::ListState &state)
{
    startList(report, listNumber);
    Tag = state.ordinal;
    counters = state.counters;
    bugnomer->setText(bugHeading());
    restoreDraft();
}

QString TForm1::bugHeading() const
{
    return QStringLiteral("Баг № ") + m_listNumber + u'-' + QString::number(Tag);
}

// The page finds its pictures only beside itself; the name it is to use for the bug's.
QString TForm1::placeScreenshot()
{
    if (!m_report.folder())
        return kv::bareFileName(shotpath);
    const kv::HeldFolder &folder = *m_report.folder();
    if (const QString marked = placeMarkedScreenshot(); !marked.isEmpty())
        return marked;
    // The draft has most likely written the picture beside the report while the bug was being
    // described: then it only takes its name, and the copy written for a Next at once goes.
    const QByteArray staged = m_draft && m_pasted ? m_draft->stagedPicture() : QByteArray();
    const bool draftHasIt = !staged.isEmpty() && (!m_arriving || m_arriving->decoded);
    if (m_arriving && m_arriving->staged && m_arriving->staged->folder() == m_report.folder() && !draftHasIt) {
        // Bytes refused now take the picture decoding from them with them, and tell why once.
        try {
            return m_arriving->staged->place(kv::ScreenshotPlacement::pastedName(m_listNumber, Tag),
                                             [verdict = m_arriving->verdict] { verdict.get(); });
        } catch (const kv::PictureError &) {
            if (!m_arriving->decoded)
                m_picking->cancel();
            dropArrivingPng();
            throw;
        }
    }
    if (m_pasted) {
        const QString name = kv::ScreenshotPlacement::pastedName(m_listNumber, Tag);
        if (draftHasIt)
            return kv::ScreenshotPlacement::placeStaged(folder, name, staged, m_pasted->png());
        return kv::ScreenshotPlacement::placeBytes(folder, name, m_pasted->png());
    }
    return kv::ScreenshotPlacement::placeFile(folder, shotpath, kv::PictureLimits::maxFileBytes);
}

QByteArray TForm1::currentBugBlock(const QString &imageName, const QString &clipName) const
{
    return kv::ReportBlocks::bug(bugnomer->text(), kv::imageSource(imageName), descriptionOf(opisanie),
                                 stepen->currentText(), clipName.isEmpty() ? QString() : kv::imageSource(clipName));
}

// A picked picture still loading is waited for: the bug saved is the bug on screen, with the
// picture the tester chose. The screenshot is put beside the report and the block saved before
// anything else on screen changes, so a failed save leaves the bug ready for another try.
void TForm1::Button2Click()
{
    awaitScreenshotToSave();
    awaitClip();
    kv::ListState after{Tag + 1, counters};
    after.counters.count(severity());
    const QString imageName = placeScreenshot();
    const QString clipName = placeClip();
    const std::optional<kv::TrackedBug> tracked = trackedBug(imageName, clipName);
    handOffBug(tracked, false);
    m_report.append(currentBugBlock(imageName, clipName), &after);
    handOffBug(tracked, true);
    opisanie->clear();
    Image1->hide();
    ++Tag;
    shotpath.clear();
    m_pasted.reset();
    m_picking->cancel();
    dropArrivingPng();
    forgetClip();
    counters.count(severity());
    bugnomer->setText(bugHeading());
    clearDraft();
}

// The closing statistics must include the bug on screen, so it is counted before the save; the
// count is kept only once the save has succeeded, so a retry counts the bug once.
void TForm1::Button3Click()
{
    awaitScreenshotToSave();
    awaitClip();
    kv::ReportCounters counted = counters;
    counted.count(severity());
    const QString imageName = placeScreenshot();
    const QString clipName = placeClip();
    const std::optional<kv::TrackedBug> tracked = trackedBug(imageName, clipName);
    handOffBug(tracked, false);
    m_report.append(currentBugBlock(imageName, clipName) + kv::ReportBlocks::closing(counted));
    m_report.endJournal();
    handOffBug(tracked, true);
    counters = counted;
    m_listFinished = true;
    m_picking->cancel();
    dropArrivingPng();
    clearDraft();
    Close();
}
