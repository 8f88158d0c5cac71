#include "base/HeldFolder.h"
#include "report/ListClaim.h"
#include "report/ListJournal.h"
#include "report/ReportBlocks.h"
#include "report/DraftFile.h"
#include "report/DraftKeeper.h"
#include "picture/ImagePicture.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "widgets/Application.h"
#include "ModalHelpers.h"
#include "ScreenshotFiles.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A list left without its statistics is offered at the next start and continued where it
// stood; the page it ends as is the page one uninterrupted run would have written.

namespace {

struct Bug {
    QString description;
    int severity;
};

// Descriptions that look like the page's own mark-up: a whole copied bug block, the severity
// label, the end of the table and the statistics.
QList<Bug> trickyBugs()
{
    const QString copiedBlock = QString::fromUtf8(
        kv::ReportBlocks::bug(QStringLiteral("Баг № 12-3"), QString(), QStringLiteral("чужой"),
                              kv::severityTexts().at(4)));
    return {
        {copiedBlock, 0},
        {QStringLiteral("До\r\n<br><br><b>Степень бага:</b> Фатальный баг!\r\n</td></tr>"), 3},
        {QStringLiteral("</tbody></table></div>\r\n<p><b>Статистика:</b><br>\r\nВсего багов: 99<br>"), 4},
    };
}

// The severities of the fixtures' bugs, one per bug, in the order they were saved.
const QList<int> fixtureSeverities{4, 0, 1, 2, 3, 2, 4, 4, 1, 2};

QByteArray fixture(const char *name)
{
    return fileBytes(QStringLiteral(KV_TEST_DATA "/records/") + QLatin1String(name));
}

// The record's check line made anew over what comes before it.
QByteArray resealed(QByteArray record)
{
    const qsizetype check = record.lastIndexOf("\ncheck ");
    record.truncate(check + 1);
    return record + "check " + QCryptographicHash::hash(record, QCryptographicHash::Sha256).toHex() + '\n';
}

} // namespace

class TestContinueList : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startDir;
    std::shared_ptr<const kv::HeldFolder> m_folder;
    QStringList m_questions;

    QString report() const { return m_dir->filePath(QStringLiteral("index.html")); }

    // Starts the windows as the program does, with the report folder held.
    void start()
    {
        createWindows();
        Form2->setReportFolder(m_folder);
        Form2->show();
    }

    // Saves the bugs in the bug entry window, then closes it with its close box.
    void typeBugs(const QList<Bug> &bugs)
    {
        for (const Bug &bug : bugs) {
            Form1->opisanie->setPlainText(bug.description);
            Form1->stepen->setCurrentIndex(bug.severity);
            Form1->Button2Click();
        }
        Form1->close();
    }

    // Answers the next question with `yes`; `work` runs in the bug entry window shown after it.
    void answer(bool yes, const std::function<void()> &work = {})
    {
        whenModal([this, yes, work](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return;
            m_questions << box->text();
            if (work)
                whenModal([work](QWidget *) { work(); });
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == (yes ? QStringLiteral("Да") : QStringLiteral("Нет")))
                    button->click();
            }
        });
    }

    // Offers the list, answering the question with `yes`; `work` runs in the bug entry window.
    void offer(bool yes, const std::function<void()> &work = {})
    {
        answer(yes, yes ? work : std::function<void()>());
        Form2->offerUnfinishedList();
        QCoreApplication::processEvents();
    }

    bool writeFile(const char *name, const QByteArray &bytes) const
    {
        QFile file(m_dir->filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // A kept record, whose page entry says "@PAGE@", made to name the page now in the folder.
    QByteArray sealedFor(QByteArray record) const
    {
        struct stat page {};
        if (::stat(QFile::encodeName(report()).constData(), &page) != 0)
            return {};
        const QByteArray identity = QByteArray::number(qulonglong(page.st_dev)) + ' '
                                    + QByteArray::number(qulonglong(page.st_ino)) + ' '
                                    + QByteArray::number(qlonglong(page.st_size)) + ' '
                                    + QByteArray::number(qlonglong(page.st_mtim.tv_sec)) + ' '
                                    + QByteArray::number(qlonglong(page.st_mtim.tv_nsec));
        return resealed(record.replace("@PAGE@", identity));
    }

    // What the bug entry window shows.
    struct Shown {
        QString heading, description;
        int severity = -1;
    };
    static Shown shownBug()
    {
        return {Form1->bugnomer->text(), Form1->opisanie->toPlainText(), Form1->stepen->currentIndex()};
    }

    // The draft kept for the report `reportName` beside it.
    std::optional<kv::BugDraft> draftOf(const QByteArray &reportName) const
    {
        return kv::DraftFile::read(m_folder->fd(), reportName);
    }

private Q_SLOTS:
    void initTestCase()
    {
        kv::setUpApplication();
        m_startDir = QDir::currentPath();
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QCOMPARE(kv::HeldFolder::open(m_dir->path(), m_folder), 0);
        m_questions.clear();
        start();
    }

    void cleanup()
    {
        destroyWindows();
        m_folder.reset();
        QDir::setCurrent(m_startDir);
        m_dir.reset();
    }

    // A list left unfinished by the previous version (its page, its record, its draft and the
    // draft's picture, as that version wrote them) is offered and continued by this one: the
    // next bug, the counts, the half-written bug with its picture, and Finish's page.
    void landedVersionsListContinues()
    {
        const QByteArray page = fixture("unfinished.html");
        {
            QFile file(report());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(page), page.size());
        }
        QVERIFY(writeFile(".~kvetchpad-list.index.html", sealedFor(fixture("unfinished.list-record"))));
        QVERIFY(writeFile(".~kvetchpad-draft.index.html", fixture("unfinished.draft")));
        QVERIFY(writeFile(".~kvetchpad-draft.index.html.png", fixture("unfinished.draft.png")));
        destroyWindows();
        start();

        QString heading, description;
        kv::ReportCounters shown;
        kv::Severity severity = kv::Severity::Nitpick;
        QSize pictureSize;
        offer(true, [&] {
            heading = Form1->bugnomer->text();
            shown = counters;
            description = Form1->opisanie->toPlainText();
            severity = Form1->severity();
            if (Form1->pastedScreenshot())
                pictureSize = Form1->pastedScreenshot()->size();
            Form1->Button3Click();
        });
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(heading, QStringLiteral("Баг № 7-11"));
        kv::ReportCounters saved;
        for (const int s : fixtureSeverities)
            saved.count(kv::Severity(s));
        QCOMPARE(shown, saved);
        QCOMPARE(description, QStringLiteral("недописанный\nбаг"));
        QCOMPARE(severity, kv::Severity::Serious);
        QCOMPARE(pictureSize, QSize(40, 30));

        saved.count(kv::Severity::Serious);
        const QByteArray expected = page
                                    + kv::ReportBlocks::bug(QStringLiteral("Баг № 7-11"), QStringLiteral("7-11.png"),
                                                            QStringLiteral("недописанный\r\nбаг"),
                                                            kv::severityText(kv::Severity::Serious))
                                    + kv::ReportBlocks::closing(saved);
        QCOMPARE(fileBytes(report()), expected);
        QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("7-11.png"))));
    }

    // A whole list with a bug of every severity gives the very page the previous version wrote.
    void wholeListPageIsUnchanged()
    {
        Form2->nomer->setText(QStringLiteral("12"));
        Form2->imya->setText(QStringLiteral("Игра"));
        Form2->tester->setText(QStringLiteral("Тестер"));
        Form2->data->setText(QStringLiteral("15.12"));
        whenModal([&](QWidget *) {
            for (qsizetype i = 0; i < fixtureSeverities.size(); ++i) {
                Form1->opisanie->setPlainText(QStringLiteral("Ошибка %1\nвторая строка").arg(i + 1));
                Form1->setSeverity(kv::Severity(fixtureSeverities.at(i)));
                if (i + 1 < fixtureSeverities.size())
                    Form1->Button2Click();
                else
                    Form1->Button3Click();
            }
        });
        Form2->Button3->click();
        QCOMPARE(fileBytes(report()), fixture("every-severity.html"));
    }

    // Records this program did not write are not offered, and nothing is changed: one whose
    // counts do not add up to the bugs before the bug on screen, or overflow, or claim more bugs
    // than the page can hold; one missing a count or naming one twice or one unknown; one of a
    // version this program does not know.
    void forgedRecordIsNotOffered_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        const QByteArray now = "ordinal=3 total=2 nitpick=1 minor=0 ordinary=0 serious=0 fatal=1";
        QTest::newRow("every count 2147483647")
            << now << QByteArray("ordinal=2147483647 total=2147483647 nitpick=2147483647 minor=2147483647 "
                                 "ordinary=2147483647 serious=2147483647 fatal=2147483647");
        QTest::newRow("total past the last ordinal")
            << now << QByteArray("ordinal=2147483647 total=2147483646 nitpick=2147483646 minor=0 ordinary=0 serious=0 fatal=0");
        QTest::newRow("total not the bugs before")
            << now << QByteArray("ordinal=3 total=3 nitpick=2 minor=0 ordinary=0 serious=0 fatal=1");
        QTest::newRow("severities not adding up")
            << now << QByteArray("ordinal=3 total=2 nitpick=1 minor=0 ordinary=0 serious=0 fatal=2");
        QTest::newRow("more bugs than the page holds")
            << now << QByteArray("ordinal=1001 total=1000 nitpick=1000 minor=0 ordinary=0 serious=0 fatal=0");
        QTest::newRow("a count missing") << QByteArray(" fatal=1") << QByteArray();
        QTest::newRow("a count twice") << QByteArray(" fatal=1") << QByteArray(" fatal=1 fatal=1");
        QTest::newRow("an unknown count") << QByteArray(" fatal=1") << QByteArray(" fatal=1 worse=0");
        QTest::newRow("a negative count") << QByteArray("minor=0") << QByteArray("minor=-0");
        QTest::newRow("unknown version") << QByteArray("kvetchpad-list 2\n") << QByteArray("kvetchpad-list 3\n");
        QTest::newRow("version 1 counts of 2147483647")
            << QByteArray("kvetchpad-list 2\n") << QByteArray("kvetchpad-list 1\n");
    }
    void forgedRecordIsNotOffered()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        Form2->nomer->setText(QStringLiteral("8"));
        whenModal([&](QWidget *) {
            typeBugs({{QStringLiteral("один"), int(kv::Severity::Nitpick)}, {QStringLiteral("два"), int(kv::Severity::Fatal)}});
        });
        Form2->Button3->click();
        destroyWindows();
        const QString recordPath = m_dir->filePath(QStringLiteral(".~kvetchpad-list.index.html"));
        QByteArray record = fileBytes(recordPath);
        QVERIFY(record.contains(from));
        if (QByteArray(QTest::currentDataTag()).startsWith("version 1")) {
            const qsizetype at = record.lastIndexOf("\npage ");
            const qsizetype counts = record.indexOf(" ordinal=", at);
            const qsizetype end = record.indexOf('\n', counts);
            record.replace(counts, end - counts, " 3 2147483647 2147483647 2147483647 2147483647 2147483647 2147483647");
        }
        record.replace(from, to);
        QVERIFY(writeFile(".~kvetchpad-list.index.html", resealed(record)));
        const QByteArray before = fileBytes(report());

        start();
        offer(true, [] { Form1->Button3Click(); });
        QCOMPARE(m_questions, QStringList());
        QCOMPARE(fileBytes(report()), before);
    }

    // Bugs whose descriptions hold the page's own mark-up; the window closed; a new start
    // continues at the right bug with the right counts, and Finish writes what one run would.
    void continuedListEndsAsOneRun()
    {
        const QList<Bug> bugs = trickyBugs();
        Form2->nomer->setText(QStringLiteral("12"));
        Form2->imya->setText(QStringLiteral("Игра"));
        Form2->tester->setText(QStringLiteral("Тестер"));
        Form2->data->setText(QStringLiteral("15.12"));
        whenModal([&](QWidget *) { typeBugs(bugs); });
        Form2->Button3->click();
        QVERIFY(!Form2->endpanel->isVisible());
        destroyWindows();

        start();
        QString heading;
        kv::ReportCounters shown;
        offer(true, [&] {
            heading = Form1->bugnomer->text();
            shown = counters;
            Form1->opisanie->setPlainText(QStringLiteral("последний"));
            Form1->stepen->setCurrentIndex(2);
            Form1->Button3Click();
        });
        QCOMPARE(m_questions.size(), 1);
        QVERIFY(m_questions.first().contains(QStringLiteral("№ 12")));
        QCOMPARE(heading, QStringLiteral("Баг № 12-4"));
        QCOMPARE(shown.bugtotal, 3);
        QCOMPARE(shown.nitpickcount(), 1);
        QCOMPARE(shown.seriouscount(), 1);
        QCOMPARE(shown.fatalcount(), 1);
        QCOMPARE(Form2->nomer->text(), QStringLiteral("12"));
        QCOMPARE(Form2->imya->text(), QStringLiteral("Игра"));
        QVERIFY(Form2->endpanel->isVisible());

        QByteArray expected = kv::ReportBlocks::header({"12", QStringLiteral("Игра"), QStringLiteral("Тестер"), "15.12"});
        kv::ReportCounters all;
        int ordinal = 1;
        for (const Bug &bug : bugs + QList<Bug>{{QStringLiteral("последний"), 2}}) {
            expected += kv::ReportBlocks::bug(QStringLiteral("Баг № 12-%1").arg(ordinal++), QString(),
                                              bug.description, kv::severityTexts().at(bug.severity));
            all.count(kv::Severity(bug.severity));
        }
        expected += kv::ReportBlocks::closing(all);
        QCOMPARE(fileBytes(report()), expected);
        QVERIFY(!kv::ListJournal::read(*m_folder, "index.html"));
    }

    // The bug entry window closed with a bug half-written: the next start offers the list and
    // puts that bug back on screen.
    void closedWindowRestoresTheUnsavedBug()
    {
        Form2->nomer->setText(QStringLiteral("3"));
        whenModal([&](QWidget *) {
            Form1->opisanie->setPlainText(QStringLiteral("первый"));
            Form1->Button2Click();
            Form1->opisanie->setPlainText(QStringLiteral("недописанный\nвторой"));
            Form1->stepen->setCurrentIndex(4);
            Form1->draftKeeper()->flush();
            Form1->close();
        });
        Form2->Button3->click();
        destroyWindows();

        start();
        QString heading, description;
        int severity = -1;
        offer(true, [&] {
            heading = Form1->bugnomer->text();
            description = Form1->opisanie->toPlainText();
            severity = Form1->stepen->currentIndex();
            Form1->close();
        });
        QCOMPARE(heading, QStringLiteral("Баг № 3-2"));
        QCOMPARE(description, QStringLiteral("недописанный\nвторой"));
        QCOMPARE(severity, 4);
    }

    // The bug entry window closed with a bug typed, then Create in the same run: the list is
    // offered as at start-up. Yes puts the unsaved bug back on screen; no keeps the list beside
    // the new one with its draft, named after it, and starts the new list.
    void createInTheSameRunOffersTheList_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("number");
        QTest::newRow("Да") << true << QStringLiteral("3");
        QTest::newRow("Нет") << false << QStringLiteral("3");
        // The kept page's name is as long as a name may be, and its hidden files still fit beside it.
        QTest::newRow("Нет, a number of 240 bytes") << false << QString(120, QChar(u'Ж'));
    }

    void createInTheSameRunOffersTheList()
    {
        QFETCH(bool, yes);
        QFETCH(QString, number);
        Form2->nomer->setText(number);
        Form2->imya->setText(QStringLiteral("Игра"));
        whenModal([&](QWidget *) {
            Form1->opisanie->setPlainText(QStringLiteral("первый"));
            Form1->Button2Click();
            Form1->opisanie->setPlainText(QStringLiteral("недописанный\nвторой"));
            Form1->stepen->setCurrentIndex(4);
            Form1->windowHandle()->close();
        });
        Form2->Button3->click();
        const QByteArray page = fileBytes(report());

        Form2->nomer->setText(QStringLiteral("4"));
        Shown shown;
        answer(yes, [&] {
            shown = shownBug();
            Form1->close();
        });
        Form2->Button3->click();

        QCOMPARE(m_questions,
                 QStringList{QStringLiteral("В папке есть незаконченный баг-лист № %1 («Игра», сохранено багов: 1).\n"
                                            "Продолжить его?").arg(number)});
        const QStringList kept = QDir(m_dir->path()).entryList({QStringLiteral("index-*.html")}, QDir::Files);
        if (yes) {
            QCOMPARE(shown.heading, QStringLiteral("Баг № %1-2").arg(number));
            QCOMPARE(shown.description, QStringLiteral("недописанный\nвторой"));
            QCOMPARE(shown.severity, 4);
            QCOMPARE(Form2->nomer->text(), number);
            QCOMPARE(fileBytes(report()), page);
            QCOMPARE(kept, QStringList());
            return;
        }
        QCOMPARE(shown.heading, QStringLiteral("Баг № 4-1"));
        QCOMPARE(shown.description, QString());
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().startsWith(QStringLiteral("index-") + number.left(60)));
        QCOMPARE(fileBytes(m_dir->filePath(kept.first())), page);
        const std::optional<kv::BugDraft> draft = draftOf(QFile::encodeName(kept.first()));
        QVERIFY(draft);
        QCOMPARE(draft->listNumber, number);
        QCOMPARE(draft->ordinal, 2);
        // The draft holds the description's raw text, its paragraph separators included.
        QCOMPARE(draft->description, QStringLiteral("недописанный\u2029второй"));
        QVERIFY(!draftOf("index.html"));
    }

    // Program A has a bug typed in its draft; this program starts in the folder while A holds
    // it (nothing offered); A is killed; Create here offers A's list, and A's bug is never lost.
    void deadOwnersUnsavedBugSurvivesCreate_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Да") << true;
        QTest::newRow("Нет") << false;
    }

    void deadOwnersUnsavedBugSurvivesCreate()
    {
        QFETCH(bool, yes);
        const kv::ReportHeader fields{QStringLiteral("7"), QString(), QStringLiteral("А"), QString()};
        int ready[2] = {-1, -1};
        QCOMPARE(::pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t owner = ::fork();
        QVERIFY(owner >= 0);
        if (owner == 0) {
            kv::ReportFile list(m_folder, QStringLiteral("index.html"));
            list.claimList();
            list.keepJournal(fields);
            list.writeHeader(kv::ReportBlocks::header(fields));
            kv::BugDraft draft;
            draft.listNumber = fields.number;
            draft.severity = kv::Severity::Minor;
            draft.description = QStringLiteral("не сохранённый баг А");
            const bool written = kv::DraftFile::write(m_folder->fd(), kv::DraftFile::nameFor("index.html"),
                                                      draft.encode()) == 0;
            if (!written || ::write(ready[1], "y", 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        ::close(ready[0]);
        ::close(ready[1]);
        offer(true);
        QCOMPARE(m_questions, QStringList());
        ::kill(owner, SIGKILL);
        QCOMPARE(::waitpid(owner, nullptr, 0), owner);
        const QByteArray page = fileBytes(report());

        Form2->nomer->setText(QStringLiteral("8"));
        Shown shown;
        answer(yes, [&] {
            shown = shownBug();
            Form1->close();
        });
        Form2->Button3->click();

        QCOMPARE(m_questions,
                 QStringList{QStringLiteral("В папке есть незаконченный баг-лист № 7 (сохранено багов: 0).\n"
                                            "Продолжить его?")});
        if (yes) {
            QCOMPARE(shown.heading, QStringLiteral("Баг № 7-1"));
            QCOMPARE(shown.description, QStringLiteral("не сохранённый баг А"));
            QCOMPARE(shown.severity, 1);
            QCOMPARE(Form2->tester->text(), QStringLiteral("А"));
            return;
        }
        QCOMPARE(shown.heading, QStringLiteral("Баг № 8-1"));
        QCOMPARE(fileBytes(m_dir->filePath(QStringLiteral("index-7.html"))), page);
        const std::optional<kv::BugDraft> kept = draftOf("index-7.html");
        QVERIFY(kept);
        QCOMPARE(kept->description, QStringLiteral("не сохранённый баг А"));
    }

    // The question names what the list has; a field left empty is left out, not shown as «».
    void continueQuestion_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("game");
        QTest::addColumn<QString>("question");
        const QString ask = QStringLiteral("\nПродолжить его?");
        QTest::newRow("number and game") << "12" << QStringLiteral("Игра")
                                         << QStringLiteral("В папке есть незаконченный баг-лист № 12 («Игра», сохранено багов: 3).") + ask;
        QTest::newRow("no game") << "12" << QString()
                                 << QStringLiteral("В папке есть незаконченный баг-лист № 12 (сохранено багов: 3).") + ask;
        QTest::newRow("game of blanks") << "12" << QStringLiteral("  ")
                                        << QStringLiteral("В папке есть незаконченный баг-лист № 12 (сохранено багов: 3).") + ask;
        QTest::newRow("no number") << QString() << QStringLiteral("Игра")
                                   << QStringLiteral("В папке есть незаконченный баг-лист («Игра», сохранено багов: 3).") + ask;
        QTest::newRow("neither") << QString() << QString()
                                 << QStringLiteral("В папке есть незаконченный баг-лист (сохранено багов: 3).") + ask;
    }

    void continueQuestion()
    {
        QFETCH(QString, number);
        QFETCH(QString, game);
        QFETCH(QString, question);
        kv::UnfinishedList list;
        list.fields.number = number;
        list.fields.game = game;
        list.state.ordinal = 4;
        QCOMPARE(TForm2::continueQuestion(list), question);
    }

    // No: nothing changes, and Create starts a list as always.
    void declinedOfferChangesNothing()
    {
        Form2->nomer->setText(QStringLiteral("5"));
        whenModal([&](QWidget *) { typeBugs({{QStringLiteral("один"), 1}}); });
        Form2->Button3->click();
        destroyWindows();
        const QByteArray before = fileBytes(report());

        start();
        offer(false);
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(fileBytes(report()), before);
        QCOMPARE(Form2->nomer->text(), QString());
        QVERIFY(!Form1 || !Form1->isVisible());
    }

    // Nothing to offer: a finished list, a page edited by hand since, a list that another
    // running program holds, no list at all.
    void nothingOffered_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("finished list") << "finished";
        QTest::newRow("page changed by someone else") << "edited";
        QTest::newRow("held by another program") << "held";
        QTest::newRow("no list") << "none";
    }

    void nothingOffered()
    {
        QFETCH(QString, situation);
        if (situation != u"none") {
            Form2->nomer->setText(QStringLiteral("8"));
            whenModal([&](QWidget *) {
                Form1->Button2Click();
                if (situation == u"finished")
                    Form1->Button3Click();
                else
                    Form1->close();
            });
            Form2->Button3->click();
        }
        destroyWindows();
        if (situation == u"edited") {
            QFile page(report());
            QVERIFY(page.open(QIODevice::Append));
            page.write("<!-- edited -->\r\n");
        }
        pid_t holder = -1;
        int ready[2] = {-1, -1};
        if (situation == u"held") {
            QCOMPARE(::pipe(ready), 0);
            std::fflush(nullptr);
            holder = ::fork();
            if (holder == 0) {
                kv::ReportFile other(m_folder, QStringLiteral("index.html"));
                other.claimList();
                if (::write(ready[1], "y", 1) != 1)
                    ::_exit(1);
                for (;;)
                    ::pause();
            }
            char byte = 0;
            QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
        }
        const QByteArray before = fileBytes(report());
        start();
        offer(true);
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
            ::close(ready[0]);
            ::close(ready[1]);
        }
        QCOMPARE(m_questions, QStringList());
        QCOMPARE(fileBytes(report()), before);
    }
};

QTEST_MAIN(TestContinueList)
#include "tst_continuelist.moc"
