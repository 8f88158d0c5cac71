#include "base/Failure.h"
#include "tracker/TrackerProfile.h"
#include "tracker/TrackerSettings.h"

#include <QHostAddress>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace kv;

Q_DECLARE_METATYPE(kv::TrackerKind)

namespace {

// A project's address for every key of the table: a kind added without one fails the round trip.
const std::map<QString, QString> sampleAddress = {
    {QStringLiteral("redmine"), QStringLiteral("https://redmine.example.org/tracker/projects/game")},
    {QStringLiteral("gitlab"), QStringLiteral("https://gitlab.example.org/studio/qa/game")},
    {QStringLiteral("jira"), QStringLiteral("https://x.atlassian.net/projects/GAME")},
};

} // namespace

class TestTrackerProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void goodAddresses_data()
    {
        QTest::addColumn<TrackerKind>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("back"); // address() of the result

        const auto R = TrackerKind::Redmine, G = TrackerKind::GitLab, J = TrackerKind::Jira;
        QTest::newRow("redmine loopback") << R << "http://127.0.0.1:3300/projects/game" << "http://127.0.0.1:3300"
                                          << "game" << "http://127.0.0.1:3300/projects/game";
        QTest::newRow("redmine prefix, trailing page")
            << R << " https://example.org/redmine/projects/my-game_2/issues?set_filter=1 "
            << "https://example.org/redmine" << "my-game_2" << "https://example.org/redmine/projects/my-game_2";
        QTest::newRow("redmine prefix named projects")
            << R << "https://example.org/projects/projects/game" << "https://example.org/projects" << "game"
            << "https://example.org/projects/projects/game";
        QTest::newRow("loopback 127/8") << R << "http://127.5.6.7/projects/g" << "http://127.5.6.7" << "g"
                                        << "http://127.5.6.7/projects/g";
        QTest::newRow("loopback ::1") << R << "http://[::1]:8080/projects/g" << "http://[::1]:8080" << "g"
                                      << "http://[::1]:8080/projects/g";
        QTest::newRow("localhost") << R << "HTTP://LocalHost/projects/g" << "http://localhost" << "g"
                                   << "http://localhost/projects/g";
        QTest::newRow("gitlab nested") << G << "https://gitlab.example.org/studio/qa/game" << "https://gitlab.example.org"
                                       << "studio/qa/game" << "https://gitlab.example.org/studio/qa/game";
        QTest::newRow("gitlab page of project") << G << "https://gitlab.example.org/studio/game.js/-/issues/3"
                                                << "https://gitlab.example.org" << "studio/game.js"
                                                << "https://gitlab.example.org/studio/game.js";
        QTest::newRow("gitlab clone address") << G << "https://gitlab.example.org/studio/game.git"
                                              << "https://gitlab.example.org" << "studio/game"
                                              << "https://gitlab.example.org/studio/game";
        QTest::newRow("jira projects") << J << "https://x.atlassian.net/projects/GAME" << "https://x.atlassian.net"
                                       << "GAME" << "https://x.atlassian.net/projects/GAME";
        QTest::newRow("jira browse issue") << J << "https://jira.example.org/jira/browse/GAME-12"
                                           << "https://jira.example.org/jira" << "GAME"
                                           << "https://jira.example.org/jira/projects/GAME";
        QTest::newRow("jira cloud board") << J << "https://x.atlassian.net/jira/software/projects/GAME/boards/1"
                                          << "https://x.atlassian.net" << "GAME" << "https://x.atlassian.net/projects/GAME";
        QTest::newRow("jira key lower case") << J << "https://jira.example.org/browse/game" << "https://jira.example.org"
                                             << "GAME" << "https://jira.example.org/projects/GAME";
    }

    void goodAddresses()
    {
        QFETCH(TrackerKind, kind);
        QFETCH(QString, address);
        QFETCH(QString, server);
        QFETCH(QString, project);
        QFETCH(QString, back);
        const TrackerProfile p = TrackerProfile::fromAddress(kind, address);
        QCOMPARE(p.kind, kind);
        QCOMPARE(p.server.toString(), server);
        QCOMPARE(p.project, project);
        QCOMPARE(p.address(), back);
        const TrackerProfile again = TrackerProfile::fromAddress(kind, p.address());
        QCOMPARE(again.server, p.server);
        QCOMPARE(again.project, p.project);
    }

    void badAddresses_data()
    {
        QTest::addColumn<TrackerKind>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("says"); // a part of the message

        const auto R = TrackerKind::Redmine, G = TrackerKind::GitLab, J = TrackerKind::Jira;
        QTest::newRow("empty") << R << "  " << "не задан";
        QTest::newRow("no scheme") << R << "redmine.example.org/projects/game" << "https://";
        QTest::newRow("ftp") << R << "ftp://example.org/projects/game" << "https://";
        QTest::newRow("plain http elsewhere") << R << "http://redmine.example.org/projects/game" << "без шифрования";
        QTest::newRow("plain http to a LAN") << R << "http://192.168.1.5/projects/game" << "без шифрования";
        QTest::newRow("localhost lookalike") << R << "http://localhost.example.org/projects/game" << "без шифрования";
        QTest::newRow("redmine without project") << R << "https://example.org/redmine/issues" << "/projects/";
        QTest::newRow("redmine projects list") << R << "https://example.org/projects" << "/projects/";
        QTest::newRow("gitlab group only") << G << "https://gitlab.example.org/studio" << "<группа>/<проект>";
        QTest::newRow("jira without key") << J << "https://jira.example.org/secure/Dashboard.jspa" << "<КЛЮЧ>";
        QTest::newRow("jira issue under projects") << J << "https://jira.example.org/projects/GAME-1" << "<КЛЮЧ>";
    }

    void badAddresses()
    {
        QFETCH(TrackerKind, kind);
        QFETCH(QString, address);
        QFETCH(QString, says);
        try {
            TrackerProfile::fromAddress(kind, address);
            QFAIL("accepted");
        } catch (const Failure &e) {
            QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        }
    }

    // Plain http only to this computer, in whatever form the address is written; the program
    // decides without Qt Network, so each row is also held against QHostAddress's answer.
    void plainHttpOnlyToThisComputer_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");

        QTest::newRow("127/8 top") << "127.255.255.254" << true;
        QTest::newRow("short form") << "127.1" << true;
        QTest::newRow("hexadecimal") << "0x7f.0.0.1" << true;
        QTest::newRow("one number") << "2130706433" << true;
        QTest::newRow("leading zeros") << "127.000.000.001" << true;
        QTest::newRow("octal elsewhere") << "0127.0.0.1" << false;
        QTest::newRow("just below") << "126.255.255.255" << false;
        QTest::newRow("just above") << "128.0.0.1" << false;
        QTest::newRow("number too large") << "127.0.0.256" << false;
        QTest::newRow("trailing dot") << "127.0.0.1." << false;
        QTest::newRow("any address") << "0.0.0.0" << false;
        QTest::newRow("::1 in full") << "[0:0:0:0:0:0:0:1]" << true;
        QTest::newRow("::1 with a scope") << "[::1%25lo]" << true;
        QTest::newRow("mapped 127/8") << "[::ffff:127.0.0.1]" << true;
        QTest::newRow("mapped 127/8 in hexadecimal") << "[::FFFF:7F00:1]" << true;
        QTest::newRow("mapped elsewhere") << "[::ffff:128.0.0.1]" << false;
        QTest::newRow("compatible 127/8") << "[::127.0.0.1]" << false;
        QTest::newRow("::2") << "[::2]" << false;
        QTest::newRow("unspecified") << "[::]" << false;
        QTest::newRow("link-local") << "[fe80::1%25lo]" << false;
    }

    void plainHttpOnlyToThisComputer()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        const QString address = QStringLiteral("http://%1:3300/projects/g").arg(host);
        const QHostAddress parsed(QUrl(address, QUrl::StrictMode).host());
        QCOMPARE(!parsed.isNull() && parsed.isLoopback(), loopback);
        QString refusal;
        try {
            TrackerProfile::fromAddress(TrackerKind::Redmine, address);
        } catch (const Failure &e) {
            refusal = e.message();
        }
        if (loopback)
            QCOMPARE(refusal, QString());
        else
            QVERIFY2(refusal.contains(QStringLiteral("без шифрования")), qPrintable(refusal));
    }

    // A password typed into the address is refused and never repeated in the message.
    void passwordNeverShown()
    {
        try {
            TrackerProfile::fromAddress(TrackerKind::Redmine, "https://me:s3cret@example.org/projects/game");
            QFAIL("accepted");
        } catch (const Failure &e) {
            QVERIFY(!e.message().contains("s3cret"));
        }
        try {
            TrackerProfile::fromAddress(TrackerKind::Redmine, "http://me:s3cret@example.org/projects/game");
            QFAIL("accepted");
        } catch (const Failure &e) {
            QVERIFY(!e.message().contains("s3cret"));
        }
    }

    void argument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("good");
        QTest::addColumn<TrackerKind>("kind");
        QTest::newRow("redmine") << "redmine:http://127.0.0.1:3300/projects/game" << true << TrackerKind::Redmine;
        QTest::newRow("kind in capitals") << "GitLab:https://gitlab.example.org/a/b" << true << TrackerKind::GitLab;
        QTest::newRow("jira") << "jira:https://x.atlassian.net/browse/KV" << true << TrackerKind::Jira;
        QTest::newRow("no kind") << "http://127.0.0.1:3300/projects/game" << false << TrackerKind::Redmine;
        QTest::newRow("unknown kind") << "trac:https://example.org/projects/game" << false << TrackerKind::Redmine;
        QTest::newRow("nothing") << "" << false << TrackerKind::Redmine;
    }

    // Every kind saved is what the next start loads: a kind the settings could not read back
    // would silently lose the tester's profile.
    void settingsRoundTrip_data()
    {
        QTest::addColumn<TrackerKind>("kind");
        QTest::addColumn<QString>("address");
        for (const TrackerKindInfo &row : trackerKindTable) {
            const auto sample = sampleAddress.find(QLatin1String(row.key));
            QVERIFY2(sample != sampleAddress.end(), row.key);
            QTest::newRow(row.key) << row.kind << sample->second;
        }
    }

    void settingsRoundTrip()
    {
        QFETCH(TrackerKind, kind);
        QFETCH(QString, address);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("kvetchpad.conf")), QSettings::IniFormat);
        TrackerProfile saved = TrackerProfile::fromAddress(kind, address);
        saved.sendNewLists = true;
        for (const SeverityInfo &row : severityTable)
            saved.priorities[size_t(row.severity)] = QStringLiteral("приоритет %1").arg(int(row.severity));
        TrackerSettings::save(settings, saved);

        QSettings again(settings.fileName(), QSettings::IniFormat);
        const std::optional<TrackerProfile> loaded = TrackerSettings::load(again);
        QVERIFY(loaded);
        QCOMPARE(loaded->kind, kind);
        QCOMPARE(loaded->server, saved.server);
        QCOMPARE(loaded->project, saved.project);
        QCOMPARE(loaded->address(), saved.address());
        QCOMPARE(loaded->sendNewLists, true);
        QCOMPARE(loaded->priorities, saved.priorities);
    }

    void argument()
    {
        QFETCH(QString, argument);
        QFETCH(bool, good);
        QFETCH(TrackerKind, kind);
        try {
            const TrackerProfile p = TrackerProfile::fromArgument(argument);
            QVERIFY(good);
            QCOMPARE(p.kind, kind);
            QCOMPARE(trackerKindKey(p.kind) + u':' + p.address(), argument.section(u':', 0, 0).toLower() + u':' + p.address());
        } catch (const Failure &e) {
            QVERIFY2(!good, qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestTrackerProfile)
#include "tst_trackerprofile.moc"
