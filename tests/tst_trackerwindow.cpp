// The "Трекер" window on a desktop without a keyring: what it says about where the key is kept.
// The session bus is pointed at nothing, so the keyring cannot answer, as on a bare desktop.
#include "tracker/TokenStore.h"
#include "tracker/TrackerProfile.h"
#include "tracker/TrackerSettings.h"
#include "ui/TrackerLink.h"
#include "ui/TrackerWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString runOnlyNote = QStringLiteral("Связка ключей недоступна: ключ будет помнить только эта программа до выхода.");

// What the tester reads must be true and Russian before anything the platform adds.
void expectNoKeyringClaim(const QString &note)
{
    QVERIFY2(!note.contains(QStringLiteral("хранится")), qPrintable(note));
    if (!note.isEmpty())
        QVERIFY2(QString(note).replace(u'\n', u' ').startsWith(runOnlyNote), qPrintable(note));
}

} // namespace

class TestTrackerWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

    static void saveProfile(const QString &address)
    {
        kv::TrackerProfile profile = kv::TrackerProfile::fromAddress(kv::TrackerKind::Redmine, address);
        const std::unique_ptr<QSettings> settings = kv::TrackerSettings::open();
        kv::TrackerSettings::save(*settings, profile);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kvetchpad-test-bus");
        qunsetenv("KVETCHPAD_TRACKER_TOKEN");
    }

    void init() { kv::TrackerSettings::open()->clear(); }

    // The list shows every kind under the name the tester knows, and a saved profile of any kind
    // comes back selected.
    void kindsListed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("address");
        QTest::newRow("redmine") << int(kv::TrackerKind::Redmine) << QStringLiteral("http://127.0.0.1:9/projects/game");
        QTest::newRow("gitlab") << int(kv::TrackerKind::GitLab) << QStringLiteral("https://gitlab.example.org/studio/game");
        QTest::newRow("jira") << int(kv::TrackerKind::Jira) << QStringLiteral("https://x.atlassian.net/projects/GAME");
    }

    void kindsListed()
    {
        QFETCH(int, kind);
        QFETCH(QString, address);
        const std::unique_ptr<QSettings> settings = kv::TrackerSettings::open();
        kv::TrackerSettings::save(*settings, kv::TrackerProfile::fromAddress(kv::TrackerKind(kind), address));
        TrackerWindow window;
        QStringList shown;
        for (int i = 0; i < window.kind->count(); ++i)
            shown << window.kind->itemText(i);
        QCOMPARE(shown, (QStringList{QStringLiteral("Redmine"), QStringLiteral("GitLab"),
                                     QStringLiteral("Jira (Cloud или Data Center)")}));
        QCOMPARE(window.kind->currentData().toInt(), kind);
    }

    // Nothing saved yet: the keyring has not been asked, so the window claims nothing. A saved
    // profile: the keyring's failure comes after the Russian sentence. A key saved: the window
    // stays open to say so, and the key is this run's.
    void noteWithoutKeyring_data()
    {
        QTest::addColumn<QString>("address"); // empty: no profile saved
        QTest::addColumn<QString>("typedKey");
        QTest::addColumn<bool>("expectNote");
        QTest::newRow("nothing saved") << QString() << QString() << false;
        QTest::newRow("profile saved") << QStringLiteral("http://127.0.0.1:9/projects/saved") << QString() << true;
        QTest::newRow("key saved") << QStringLiteral("http://127.0.0.1:9/projects/typed")
                                   << QStringLiteral("typed-key") << true;
    }

    void noteWithoutKeyring()
    {
        QFETCH(QString, address);
        QFETCH(QString, typedKey);
        QFETCH(bool, expectNote);
        if (!address.isEmpty())
            saveProfile(address);
        TrackerWindow window;
        expectNoKeyringClaim(window.tokenNote->text());
        if (typedKey.isEmpty()) {
            QCOMPARE(!window.tokenNote->text().isEmpty(), expectNote);
            return;
        }
        window.token->setText(typedKey);
        window.SaveClick();
        QVERIFY(!window.tokenNote->text().isEmpty());
        expectNoKeyringClaim(window.tokenNote->text());
        QCOMPARE(window.result(), int(QDialog::Rejected));
        const kv::TrackerProfile profile = kv::TrackerProfile::fromAddress(kv::TrackerKind::Redmine, address);
        QCOMPARE(kv::TokenStore::read(TrackerLink::account(profile)).token, typedKey);

        // Opened again in this run: the key is the run's, and the window says so without a
        // reason it no longer has.
        TrackerWindow again;
        QCOMPARE(again.token->text(), typedKey);
        QCOMPARE(again.tokenNote->text().replace(u'\n', u' '), runOnlyNote);
    }
};

QTEST_MAIN(TestTrackerWindow)
#include "tst_trackerwindow.moc"
