/*
 * Builds the tracker settings dialog, fills it from the saved profile and token, and writes both
 * back. CheckClick() sends the entered values to TrackerQueue::check(), whose answer showCheck()
 * prints and turns into priority choices. SaveClick() stores the profile, the priority names and
 * the token, then has TrackerLink apply them to the running hand-off. m_shownToken and
 * m_shownAccount remember the last token and account loaded or written, which is how SaveClick()
 * tells whether the token needs writing.
 */
#include "ui/TrackerWindow.h"

#include "tracker/TokenStore.h"
#include "tracker/TrackerModuleLoader.h"
#include "tracker/TrackerQueue.h"
#include "tracker/TrackerSettings.h"
#include "ui/TrackerLink.h"
#include "widgets/Guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// Shown for the entry with an empty id, which stands for a severity without a priority of its own
// in the profile.
const QString defaultPriority = QStringLiteral("по умолчанию");

// A server's reason can be long: broken at blanks into lines of about `width` characters, so
// that the window grows down rather than off the screen.
QString wrapped(const QString &text, int width = 72)
{
    // With width 10, "aaaa bbbb cc" becomes "aaaa bbbb" and "cc": 4 + 1 + 4 = 9 still fits, 9 + 1
    // + 2 = 12 does not. A word longer than the width is kept whole on a line of its own.
    QString out;
    int lineLength = 0;
    for (const QString &word : text.split(u' ')) {
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            out += u'\n';
            lineLength = 0;
        } else if (!out.isEmpty()) {
            out += u' ';
            ++lineLength;
        }
        out += word;
        lineLength += int(word.size());
    }
    return out;
}

// Both show() and SaveClick() build the key here, so a name is read back from where it was
// written.
QString priorityNameKey(kv::Severity severity)
{
    return QStringLiteral("tracker/priorityName/") + QLatin1String(kv::severityInfo(severity).key);
}

} // namespace

TrackerWindow::TrackerWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Трекер"));
    auto *layout = new QVBoxLayout(this);
    // The notes below change length; the window follows them instead of clipping them.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    kind = new QComboBox(this);
    // The kind travels as item data: profile() casts it back and show() finds the row by it, so
    // neither depends on the order of the rows.
    for (const kv::TrackerKindInfo &row : kv::trackerKindTable)
        kind->addItem(QString::fromUtf16(row.shown), int(row.kind));
    form->addRow(QStringLiteral("Трекер:"), kind);

    address = new QLineEdit(this);
    address->setPlaceholderText(QStringLiteral("https://redmine.example.org/projects/game"));
    address->setMinimumWidth(360);
    form->addRow(QStringLiteral("Адрес проекта:"), address);

    token = new QLineEdit(this);
    token->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Ключ API:"), token);
    tokenNote = new QLabel(this);
    form->addRow(QString(), tokenNote);

    sendNewLists = new QCheckBox(QStringLiteral("Отправлять новые баг-листы в трекер"), this);
    form->addRow(QString(), sendNewLists);

    checkButton = new QPushButton(QStringLiteral("Проверить"), this);
    form->addRow(QString(), checkButton);
    checkResult = new QLabel(this);
    checkResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString(), checkResult);

    auto *mapping = new QGroupBox(QStringLiteral("Приоритет в трекере для каждой степени бага"), this);
    auto *mappingForm = new QFormLayout(mapping);
    for (const kv::SeverityInfo &row : kv::severityTable) {
        auto *choice = new QComboBox(mapping);
        choice->addItem(defaultPriority, QString());
        // Indexed by the severity's value, not by its row, so the table's order affects just the
        // layout. The values must stay below severityCount.
        priorities[size_t(row.severity)] = choice;
        mappingForm->addRow(QString::fromUtf16(row.text), choice);
    }
    layout->addWidget(mapping);

    auto *buttons = new QDialogButtonBox(this);
    saveButton = buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole);
    closeButton = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(checkButton, &QPushButton::clicked, this, kv::guarded([this] { CheckClick(); }));
    connect(saveButton, &QPushButton::clicked, this, kv::guarded([this] { SaveClick(); }));
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    const std::unique_ptr<QSettings> settings = kv::TrackerSettings::open();
    if (const std::optional<kv::TrackerProfile> saved = kv::TrackerSettings::load(*settings)) {
        show(*saved, *settings);
        const kv::TokenStore::Result stored = kv::TokenStore::read(TrackerLink::account(*saved));
        // A token from the environment is not put into the field, so saving does not copy it
        // anywhere; CheckClick() fetches it when the field is empty.
        m_shownToken = kv::TokenStore::fromEnvironment() ? QString() : stored.token;
        m_shownAccount = TrackerLink::account(*saved);
        token->setText(m_shownToken);
        noteToken(stored.inKeyring, stored.problem);
    } else if (kv::TokenStore::fromEnvironment()) {
        noteToken(false, {});
    }
}

// The priorities are shown by the names "Проверить" fetched with them, kept beside the profile.
void TrackerWindow::show(const kv::TrackerProfile &profile, QSettings &settings)
{
    kind->setCurrentIndex(kind->findData(int(profile.kind)));
    address->setText(profile.address());
    sendNewLists->setChecked(profile.sendNewLists);
    for (const kv::SeverityInfo &row : kv::severityTable) {
        QComboBox *choice = priorities[size_t(row.severity)];
        const QString id = profile.priorityFor(row.severity);
        if (id.isEmpty())
            continue;
        // Before a check the list holds nothing but the default entry, so the saved id is added
        // under its stored name, or under the id itself when no name was stored.
        if (choice->findData(id) < 0)
            choice->addItem(settings.value(priorityNameKey(row.severity), id).toString(), id);
        choice->setCurrentIndex(choice->findData(id));
    }
}

// The keyring's own reason comes from the platform, often in English: it follows the sentence.
void TrackerWindow::noteToken(bool inKeyring, const QString &problem)
{
    const QString runOnly = QStringLiteral("Связка ключей недоступна: ключ будет помнить только эта программа до выхода.");
    // Asked first: when the environment supplies the token, both arguments are ignored.
    if (kv::TokenStore::fromEnvironment())
        tokenNote->setText(QStringLiteral("Ключ задан переменной KVETCHPAD_TRACKER_TOKEN\nи нигде не сохраняется."));
    else if (inKeyring)
        tokenNote->setText(QStringLiteral("Ключ хранится только в связке ключей рабочего стола."));
    // The keyring is reached through the tracker's module: without it no key is kept at all.
    else if (!kv::TrackerModuleLoader::loaded())
        tokenNote->setText(wrapped(problem));
    else if (problem.isEmpty())
        tokenNote->setText(wrapped(runOnly));
    else
        tokenNote->setText(wrapped(runOnly + QStringLiteral(" (") + problem + u')'));
}

kv::TrackerProfile TrackerWindow::profile() const
{
    kv::TrackerProfile result =
        kv::TrackerProfile::fromAddress(kv::TrackerKind(kind->currentData().toInt()), address->text().trimmed());
    result.sendNewLists = sendNewLists->isChecked();
    for (const kv::SeverityInfo &row : kv::severityTable)
        result.priorities[size_t(row.severity)] = priorities[size_t(row.severity)]->currentData().toString();
    return result;
}

void TrackerWindow::CheckClick()
{
    // Read before the button is disabled: profile() throws on a bad address, and then no answer
    // would come to enable the button again.
    const kv::TrackerProfile checked = profile();
    QString key = token->text();
    // A typed token takes precedence over the environment's, so another one can be tried out.
    if (kv::TokenStore::fromEnvironment() && key.isEmpty())
        key = kv::TokenStore::read(TrackerLink::account(checked)).token;
    // Disabled until the answer arrives, so a second click cannot start a check alongside the
    // first.
    checkButton->setEnabled(false);
    checkResult->setText(QStringLiteral("Проверяется…"));
    kv::TrackerQueue::check(checked, key, this, [this](const kv::TrackerCheck &check, const QString &error) {
        checkButton->setEnabled(true);
        showCheck(check, error);
    });
}

void TrackerWindow::showCheck(const kv::TrackerCheck &check, const QString &error)
{
    // After an error the priority lists stay as they were, along with what is chosen in them.
    if (!error.isEmpty()) {
        checkResult->setText(wrapped(error));
        return;
    }
    // The two-argument arg() fills both places in one pass, so a user name that contains "%2" is
    // not itself replaced.
    QString text = QStringLiteral("Ключ принадлежит: %1.\nПроект: %2.").arg(check.user, check.projectName);
    if (!check.requiredFields.isEmpty())
        text += QStringLiteral("\nПроект требует поля, которые программа не заполняет:\n%1.")
                    .arg(check.requiredFields.join(QStringLiteral(", ")));
    checkResult->setText(text);
    setPriorityChoices(check.priorities);
}

void TrackerWindow::setPriorityChoices(const QList<kv::TrackerPriority> &choices)
{
    for (QComboBox *choice : priorities) {
        // Read before clear() discards it, then selected again by id. If the new list lacks that
        // id, findData() returns -1 and std::max() turns it into row 0, the default.
        const QString chosen = choice->currentData().toString();
        choice->clear();
        choice->addItem(defaultPriority, QString());
        for (const kv::TrackerPriority &priority : choices)
            choice->addItem(priority.name, priority.id);
        choice->setCurrentIndex(std::max(0, choice->findData(chosen)));
    }
}

void TrackerWindow::SaveClick()
{
    // Comes first because it throws on a bad address, before anything has been written.
    const kv::TrackerProfile saved = profile();
    const std::unique_ptr<QSettings> settings = kv::TrackerSettings::open();
    kv::TrackerSettings::save(*settings, saved);
    // The default entry's text is stored as well, but show() skips a severity with an empty id and
    // does not read it.
    for (const kv::SeverityInfo &row : kv::severityTable)
        settings->setValue(priorityNameKey(row.severity), priorities[size_t(row.severity)]->currentText());
    // The keyring names a token by its project: one moved to another address goes with it.
    const QString account = TrackerLink::account(saved);
    // Starts true, so a save that has no token to write closes the window.
    bool inKeyring = true;
    // An empty field leaves the stored token as it is. An unchanged token is still written when
    // the account differs, for example after the address was edited.
    if (!kv::TokenStore::fromEnvironment() && !token->text().isEmpty()
        && (token->text() != m_shownToken || account != m_shownAccount)) {
        const kv::TokenStore::Result stored = kv::TokenStore::write(account, token->text());
        // Remembered even when the keyring refused it: pressing "Сохранить" again with nothing
        // changed then skips the write and closes the window.
        m_shownToken = token->text();
        m_shownAccount = account;
        noteToken(stored.inKeyring, stored.problem);
        inKeyring = stored.inKeyring;
    }
    // Must follow both writes, since it reads the profile and the token back from where they are
    // stored.
    TrackerLink::useSavedProfile();
    // Without a keyring the window stays open for the tester to read where the key went.
    if (inKeyring)
        accept();
}
