#pragma once

#include "base/FileDescriptor.h"
#include "tracker/TrackedBug.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kv {

// One bug in the outbox and where its sending stands.
struct OutboxEntry {
    enum class State {
        // Put in before the page took the bug: sent only once the page has it (HandOff::enqueue,
        // or a continued list whose page is past it), else replaced by the bug's next try.
        Staged,
        Waiting, // not sent yet: never tried, or tried and waiting for the next try
        Sent,    // the issue exists; `issue` is its address
        Failed,  // refused for good by the tracker (a picture too large, a field it wants)
    };
    TrackedBug bug;
    // The order of sending: the order the bugs were put in.
    qint64 sequence = 0;
    State state = State::Waiting;
    // An attempt went as far as asking for the issue: the issue may exist though no answer
    // said so, and the next attempt looks it up before making it.
    bool posted = false;
    int attempts = 0;
    QDateTime nextTry; // none: at once
    QString reason;    // why the last attempt failed
    QUrl issue;
    // What of the bug did not go with its issue, and why (a file replaced after the save, one the
    // server refused as too large).
    QStringList notes;
};

// The hidden folder beside a report (".~kvetchpad-outbox") that holds every bug handed to the
// tracker until it is sent, and after, with its issue's address: one file per bug, named by the
// bug's id ("<id>.bug"), and the file "lists" with the list ids given to the reports. Every
// file is replaced as a whole (AtomicFile), so a kill leaves the old or the new one. A file
// names its fields ("kvetchpad-outbox 1", then "key=value" lines with \\, \n and \r escaped,
// then "seal <HMAC>", see OutboxSeal), so fields can be added without a new version. Only
// sealed files are read, and none larger than largestRecord.
//
// Safe to use from several threads; another process on the same folder (a child that is
// killed, a program started again) sees whole files only.
class Outbox {
public:
    struct Contents {
        QList<OutboxEntry> entries; // by `sequence`
        QStringList skipped;        // a reason for each file that could not be read
    };

    // Opens the outbox of the report folder `reportFolder`, making it when there is none.
    // Throws Failure.
    explicit Outbox(const QString &reportFolder);

    // Far above any bug: a description as long as a novel still fits.
    static constexpr qsizetype largestRecord = qsizetype(4) << 20;

    static QString folderName();
    static QByteArray fileNameFor(const QString &bugId);

    // Puts `bug` in as waiting (or as staged), after everything put in before. A bug already
    // there takes the new text and keeps its state, except that a staged one becomes waiting.
    // Its files not yet described are described as they are now (AttachmentSet::describe), or
    // as its staging found them. Throws Failure, also for a file that is no plain file of the
    // report folder.
    OutboxEntry add(const TrackedBug &bug, bool staged = false);
    // Replaces the entry's file. Throws Failure.
    void write(const OutboxEntry &entry);
    Contents read() const;
    // The entry of the bug `bugId`, when its file is there and whole.
    std::optional<OutboxEntry> entry(const QString &bugId) const;

    // See HandOff::listId. Throws Failure.
    QString listId(const QString &reportName, const ReportHeader &fields, bool newList);
    // The id the list of that page and header was given, if any; makes none.
    std::optional<QString> knownListId(const QString &reportName, const ReportHeader &fields) const;

    // Takes the outbox for sending ("sending.lock", a kernel lock that goes with a program
    // that dies), so that two programs never send the same bug: a sender may outlive its list,
    // and another list may start in the folder meanwhile. False while another holds it. A file
    // system without locks leaves the outbox to whoever sends.
    bool takeForSending();

    // The report folder, held open: the bugs' files are read relative to it.
    int reportFolder() const { return m_reportFolder.get(); }

    static QByteArray encode(const OutboxEntry &entry);
    // None, with `why` set, for bytes that are not a whole entry of a known version.
    static std::optional<OutboxEntry> decode(const QByteArray &bytes, QString *why = nullptr);

private:
    void replace(const QByteArray &name, const QByteArray &bytes);
    // (list key, list id) of every list given an id; the caller holds m_mutex.
    QList<QPair<QString, QString>> knownLists() const;
    std::optional<QByteArray> readFile(const QByteArray &name, QString *why) const;

    mutable QMutex m_mutex;
    QString m_path;
    FileDescriptor m_reportFolder;
    FileDescriptor m_folder;
    FileDescriptor m_sendingLock;
    qint64 m_lastSequence = 0;
};

} // namespace kv
