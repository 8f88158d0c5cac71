#include "ui/Unit1.h"

#include "picture/PictureLimits.h"
#include "report/ListJournal.h"
#include "report/ScreenshotPlacement.h"
#include "tracker/TrackerQueue.h"
#include "ui/TrackerLink.h"
#include "ui/TrackerWindow.h"
#include "widgets/Fonts.h"
#include "widgets/Guard.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShortcut>

#include <optional>

// The status stands in the free space left of the severity list's caption, so that none of the
// window's own controls moves; its tool tip carries the reason of a failure in full.
void TForm1::connectTracker()
{
    trackerStatus = new QLabel(this);
    trackerStatus->setFont(kv::uiFont(11));
    trackerStatus->setGeometry(128, 340, 178, 16);
    trackerStatus->hide();
    auto *key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(key, &QShortcut::activated, this, kv::guarded([this] { TrackerClick(); }));
}

void TForm1::TrackerClick()
{
    TrackerWindow window(this);
    window.exec();
}

void TForm1::handOffList(const kv::ReportHeader &fields, bool newList, const kv::UnfinishedList *kept)
{
    m_listFields = fields;
    m_listId.clear();
    m_handOffProblem.clear();
    m_handOff = m_report.folder() ? TrackerLink::handOff(m_report.folder()->path(), &m_handOffProblem) : nullptr;
    if (m_handOff) {
        connect(m_handOff, &kv::TrackerQueue::statusChanged, this, &TForm1::showHandOffStatus, Qt::UniqueConnection);
        // The list goes on without the tracker when its outbox cannot be written; the status
        // says why.
        try {
            // Before the new list takes its id: it may have the very header of the kept one.
            if (kept)
                m_handOff->commitKept(QFileInfo(m_report.path()).fileName(), kept->fields, kept->state.ordinal);
            m_listId = m_handOff->listId(QFileInfo(m_report.path()).fileName(), fields, newList);
            if (!newList)
                m_handOff->commitStaged(m_listId, Tag);
        } catch (...) {
            m_handOffProblem = kv::currentFailureMessage();
        }
    }
    showHandOffStatus();
}

std::optional<kv::TrackedBug> TForm1::trackedBug(const QString &imageName, const QString &clipName) const
{
    if (!m_handOff || m_listId.isEmpty())
        return std::nullopt;
    kv::TrackedBug bug;
    bug.listId = m_listId;
    bug.ordinal = Tag;
    bug.list = m_listFields;
    bug.description = opisanie->toPlainText();
    bug.severity = severity();
    // A marked screenshot goes with the picture it was marked on, when that is a file, and never
    // when a blur hides something of it. The sender reads nothing outside the report folder, so
    // a picked original from elsewhere is copied beside the report as an unmarked screenshot
    // would be. Each file is read as the page got it when the bug is put in (Outbox::add).
    if (screenshotMarked() && !screenshotBlurred() && !shotpath.isEmpty() && QFileInfo(shotpath).isFile()) {
        try {
            bug.attachments << kv::TrackedFile{
                kv::ScreenshotPlacement::placeFile(*m_report.folder(), shotpath, kv::PictureLimits::maxFileBytes), -1, {}};
        } catch (...) {
            // The marked copy still goes; the page never named the original.
        }
    }
    if (!imageName.isEmpty())
        bug.attachments << kv::TrackedFile{imageName, -1, {}};
    if (!clipName.isEmpty())
        bug.attachments << kv::TrackedFile{clipName, -1, {}};
    return bug;
}

// The bug is in the outbox, staged, before the page takes it, and handed to the sender once
// the page has it: a kill in between leaves it for the list's continuation to send. The page
// comes first for the tester, so a failure here is shown in the status, never raised.
void TForm1::handOffBug(const std::optional<kv::TrackedBug> &bug, bool saved)
{
    if (!bug || !m_handOff)
        return;
    try {
        if (saved)
            m_handOff->enqueue(*bug);
        else
            m_handOff->stage(*bug);
        m_handOffProblem.clear();
    } catch (...) {
        m_handOffProblem = QStringLiteral("Баг № %1-%2 не поставлен в очередь трекера: %3")
                               .arg(m_listFields.number)
                               .arg(bug->ordinal)
                               .arg(kv::currentFailureMessage());
    }
    showHandOffStatus();
}

void TForm1::showHandOffStatus()
{
    if (!m_handOff) {
        trackerStatus->setText(QStringLiteral("Трекер: очередь недоступна"));
        trackerStatus->setToolTip(m_handOffProblem);
        trackerStatus->setVisible(!m_handOffProblem.isEmpty());
        return;
    }
    const kv::TrackerQueue::Status status = m_handOff->status();
    QStringList reasons{m_handOffProblem.isEmpty() ? status.reason : m_handOffProblem};
    reasons << status.failures << status.notes << status.skipped;
    reasons.removeAll(QString());
    QStringList counts;
    if (status.waiting > 0)
        counts << QStringLiteral("ждут %1").arg(status.waiting);
    if (status.sent > 0 || (status.waiting == 0 && status.failed == 0))
        counts << QStringLiteral("отправлено %1").arg(status.sent);
    if (status.failed > 0)
        counts << QStringLiteral("отклонено %1").arg(status.failed);
    // Files of the outbox this program did not write are never sent; the tool tip says which.
    if (!status.skipped.isEmpty())
        counts << QStringLiteral("пропущено записей %1").arg(status.skipped.size());
    QString text = QStringLiteral("Трекер: ") + counts.join(QStringLiteral(", "));
    if (!m_handOffProblem.isEmpty())
        text = QStringLiteral("Трекер: баг не в очереди");
    else if (status.stopped || (!status.reason.isEmpty() && status.waiting > 0))
        text = QStringLiteral("Трекер: ошибка, ждут %1").arg(status.waiting);
    // The whole text and every reason are in the tool tip; the line itself never runs into the
    // severity list's caption.
    trackerStatus->setText(
        trackerStatus->fontMetrics().elidedText(text, Qt::ElideRight, trackerStatus->width()));
    reasons.prepend(text);
    trackerStatus->setToolTip(reasons.join(u'\n'));
    trackerStatus->setAccessibleDescription(reasons.join(u'\n'));
    trackerStatus->show();
}
