#pragma once

#include "tracker/TrackerClient.h"
#include "tracker/TrackerProfile.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

// "Трекер": where the tester's bugs go. Kind, the project's address, the API token, whether new
// lists are sent, and each severity's priority in that project, which "Проверить" fetches
// together with who the token belongs to. The profile is saved in the user's configuration,
// the token in the keyring only.
class TrackerWindow : public QDialog {
    Q_OBJECT
public:
    explicit TrackerWindow(QWidget *parent = nullptr);

    QComboBox *kind;
    QLineEdit *address;
    QLineEdit *token;
    QLabel *tokenNote;
    QCheckBox *sendNewLists;
    QPushButton *checkButton;
    QLabel *checkResult;
    std::array<QComboBox *, kv::severityCount> priorities{};
    QPushButton *saveButton;
    QPushButton *closeButton;

    // The profile the window shows; throws Failure when the address does not name a project.
    kv::TrackerProfile profile() const;

    void CheckClick();
    void SaveClick();

private:
    void show(const kv::TrackerProfile &profile, QSettings &settings);
    void showCheck(const kv::TrackerCheck &check, const QString &error);
    void setPriorityChoices(const QList<kv::TrackerPriority> &choices);
    void noteToken(bool inKeyring, const QString &problem);
    QString m_shownToken;
    QString m_shownAccount;
};
