#include "ui/Unit1.h"

#include "tracker/HandOff.h"
#include "ui/TrackerLink.h"
#include "ui/TrackerWindow.h"
#include "widgets/Fonts.h"
#include "widgets/Guard.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShortcut>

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

void TForm1::handOffList(const kv::ReportHeader &fields, bool newList)
{
    m_listFields = fields;
    m_listId.clear();
    m_handOffProblem.clear();
    m_handOff = m_report.folder() ? TrackerLink::handOff(m_report.folder()->path(), &m_handOffProblem) : nullptr;
    if (m_handOff) {
        m_listId = m_handOff->listId(QFileInfo(m_report.path()).fileName(), newList);
        connect(m_handOff, &kv::HandOff::statusChanged, this, &TForm1::showHandOffStatus, Qt::UniqueConnection);
    }
    showHandOffStatus();
}

// The bug is already on the page: a failure to queue it for the tracker must not undo that or
// stop the list, so it is shown in the status, not raised.
void TForm1::handOffBug(const QString &imageName)
{
    if (!m_handOff || m_listId.isEmpty())
        return;
    kv::TrackedBug bug;
    bug.listId = m_listId;
    bug.ordinal = Tag;
    bug.list = m_listFields;
    bug.description = opisanie->toPlainText();
    bug.severity = severity();
    // A marked screenshot goes with the picture it was marked on, when that is a file.
    if (screenshotMarked() && !shotpath.isEmpty() && QFileInfo(shotpath).isFile())
        bug.attachments << QFileInfo(shotpath).absoluteFilePath();
    if (!imageName.isEmpty())
        bug.attachments << m_report.folder()->filePath(imageName);
    try {
        m_handOff->enqueue(bug);
        m_handOffProblem.clear();
    } catch (...) {
        m_handOffProblem = QStringLiteral("Баг № %1-%2 не поставлен в очередь трекера: %3")
                               .arg(m_listFields.number)
                               .arg(Tag)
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
    const kv::HandOff::Status status = m_handOff->status();
    QString text;
    QString reason = m_handOffProblem.isEmpty() ? status.reason : m_handOffProblem;
    if (!m_handOffProblem.isEmpty())
        text = QStringLiteral("Трекер: баг не в очереди");
    else if (status.failed > 0 || status.stopped || !status.reason.isEmpty())
        text = QStringLiteral("Трекер: ошибка, ждут %1").arg(status.waiting + status.failed);
    else if (status.waiting > 0)
        text = QStringLiteral("Трекер: ждут %1, ушло %2").arg(status.waiting).arg(status.sent);
    else
        text = QStringLiteral("Трекер: отправлено %1").arg(status.sent);
    trackerStatus->setText(text);
    trackerStatus->setToolTip(reason);
    trackerStatus->setAccessibleDescription(reason);
    trackerStatus->show();
}
