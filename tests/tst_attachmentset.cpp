// A bug's files as the outbox describes them and as the sender opens them: only plain files of
// the report folder, and only while they hold the bytes the page got.
#include "base/Failure.h"
#include "base/HeldFolder.h"
#include "tracker/AttachmentSet.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// The escape ends at `P`, which is no hex digit, so the literal is one byte 0x89 and 22
// characters: 23 bytes. "same size" and "longer" below are measured against that length.
const QByteArray pictureBytes = "\x89PNG picture of the bug";
const QByteArray secretBytes = "Password: hunter2secret";

// Replaces whatever the file held. A short write ends the whole run through qFatal, so a test
// cannot go on with half a fixture; the bytes reach the disk when `f` closes at the end of the
// scope.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A report folder with one picture, and a secret beside the folder.
struct Folder {
    // The order of the members matters: `path` and `secret` are built from `root`, so it must be
    // declared first. On the way out the order turns round, and `held` lets go of the folder
    // before `root` deletes it.
    QTemporaryDir root;
    QString path = root.filePath("report");
    QString secret = root.filePath("id_rsa");
    std::shared_ptr<const HeldFolder> held;

    // The secret lies in `root`, one level above the report folder, so "../id_rsa" names a file
    // that really exists.
    Folder()
    {
        QDir().mkpath(path);
        write(path + "/shot.png", pictureBytes);
        write(secret, secretBytes);
        if (HeldFolder::open(path, held) != 0)
            qFatal("cannot open the folder");
    }

    // What `how` puts in place of the file `name`.
    void replace(const QString &name, const QString &how) const
    {
        const QString target = path + '/' + name;
        // Linking, mkfifo and mkdir all fail on a name that is taken, so the old file goes first.
        // A `how` that matches no branch just leaves the name missing.
        QFile::remove(target);
        if (how == "link")
            QVERIFY(QFile::link(secret, target));
        else if (how == "fifo")
            QCOMPARE(QProcess::execute("mkfifo", {target}), 0);
        else if (how == "folder")
            QVERIFY(QDir().mkdir(target));
        else if (how == "same size")
            write(target, QByteArray(pictureBytes.size(), 'x'));
        else if (how == "longer")
            write(target, pictureBytes + "!");
    }
};

#ifdef Q_OS_WIN
// Anything but "link" gets the named pipe text, so callers ask only for "link" or "fifo".
const char *skipReason(const QString &replacement)
{
    return replacement == "link" ? "Making a symbolic link takes a privilege a tester's Windows account does not have"
                                 : "Windows has no named pipe that lives in a folder";
}
#endif

} // namespace

class TestAttachmentSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void describes()
    {
        Folder folder;
        const TrackedFile file = AttachmentSet::describe(folder.held->fd(), "shot.png");
        QCOMPARE(file.name, QStringLiteral("shot.png"));
        QCOMPARE(file.size, qint64(pictureBytes.size()));
        // The expected value is hashed with the class's own algorithm constant, so another
        // algorithm needs no change here. What is fixed is the form: lowercase hex, not raw bytes.
        QCOMPARE(file.checksum, QCryptographicHash::hash(pictureBytes, AttachmentSet::checksumAlgorithm).toHex());
    }

    void refusesToDescribe_data()
    {
        // `reason` is a fragment looked for inside the message, so the wording around it may
        // change. The first three rows are refused for the name itself, "missing" for an absent
        // file, the rest for what stands under a proper name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("replacement"); // put in place of `name` first; empty: nothing
        QTest::addColumn<QString>("reason");
        QTest::newRow("the parent folder's file") << "../id_rsa" << "" << "не файл папки отчёта";
        QTest::newRow("an absolute path") << "/etc/passwd" << "" << "не файл папки отчёта";
        QTest::newRow("no name") << "" << "" << "не файл папки отчёта";
        QTest::newRow("missing") << "gone.png" << "" << "удалён из папки отчёта";
        QTest::newRow("a link") << "shot.png" << "link" << "заменён ссылкой на другой файл";
        // Opening a pipe for reading normally waits until somebody writes to it. Nobody does here,
        // so a describe() that opened it that way would hang the test.
        QTest::newRow("a FIFO, refused at once") << "shot.png" << "fifo" << "не обычный файл";
        QTest::newRow("a folder") << "shot.png" << "folder" << "не обычный файл";
    }

    void refusesToDescribe()
    {
        QFETCH(QString, name);
        QFETCH(QString, replacement);
        QFETCH(QString, reason);
#ifdef Q_OS_WIN
        if (replacement == "link" || replacement == "fifo")
            QSKIP(skipReason(replacement));
#endif
        Folder folder;
        if (!replacement.isEmpty())
            folder.replace(name, replacement);
        // QFAIL leaves the function by itself and throws no Failure, so a description that
        // succeeds cannot be taken for a refusal by the catch below.
        try {
            AttachmentSet::describe(folder.held->fd(), name);
            QFAIL("described");
        } catch (const Failure &e) {
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
    }

    void opensForSending_data()
    {
        // "removed" is handled by the test itself; the other changes go to Folder::replace.
        QTest::addColumn<QString>("change"); // made after the description; empty: none
        QTest::addColumn<QString>("note");   // empty: the file goes
        QTest::newRow("unchanged") << "" << "";
        QTest::newRow("other bytes of the same size") << "same size" << "снимок shot.png заменён после сохранения";
        QTest::newRow("grown") << "longer" << "снимок shot.png заменён после сохранения";
        QTest::newRow("removed") << "removed" << "снимок shot.png удалён из папки отчёта";
        QTest::newRow("a link to a secret") << "link" << "снимок shot.png заменён ссылкой на другой файл";
        QTest::newRow("a FIFO") << "fifo" << "снимок shot.png — не обычный файл";
    }

    // The bug goes without a file that is not the one saved; what took its place is never read.
    void opensForSending()
    {
        QFETCH(QString, change);
        QFETCH(QString, note);
#ifdef Q_OS_WIN
        if (change == "link" || change == "fifo")
            QSKIP(skipReason(change));
#endif
        Folder folder;
        // This file is left alone in every row. It comes second, so files().last() is valid even
        // when the picture is dropped, and it shows that one lost file does not take the next with
        // it.
        write(folder.path + "/clip.mp4", "clip");
        // Both files are described before the change, as they are when a bug is saved; the set
        // made afterwards has to notice the difference.
        const QList<TrackedFile> files{AttachmentSet::describe(folder.held->fd(), "shot.png"),
                                       AttachmentSet::describe(folder.held->fd(), "clip.mp4")};
        if (change == "removed")
            QVERIFY(QFile::remove(folder.path + "/shot.png"));
        else if (!change.isEmpty())
            folder.replace("shot.png", change);

        const AttachmentSet set(folder.held->fd(), files);

        QCOMPARE(set.files().size(), note.isEmpty() ? 2 : 1);
        QCOMPARE(set.files().last().name, QStringLiteral("clip.mp4"));
        QCOMPARE(set.files().last().contentType, QStringLiteral("video/mp4"));
        // readAll() gives the whole content only if the device stands at its start when the set
        // hands it over.
        QCOMPARE(set.files().last().device->readAll(), QByteArray("clip"));
        if (note.isEmpty()) {
            QVERIFY(set.notes().isEmpty());
            QCOMPARE(set.files().first().device->readAll(), pictureBytes);
        } else {
            QCOMPARE(set.notes().size(), 1);
            QVERIFY2(set.notes()[0].startsWith(note), qPrintable(set.notes()[0]));
        }
    }

    // A record can name anything with its true size and checksum; a name that leads out of the
    // folder is never opened.
    void forgedNames()
    {
        Folder folder;
        // Size and checksum are the secret's real ones, so a check of the content would pass and
        // only the name can cause the refusal.
        const QByteArray sum = QCryptographicHash::hash(secretBytes, AttachmentSet::checksumAlgorithm).toHex();
        // The same file is named twice, once by a relative path and once by an absolute one, and
        // each must leave a note of its own.
        const AttachmentSet set(folder.held->fd(), {TrackedFile{"../id_rsa", secretBytes.size(), sum},
                                                    TrackedFile{folder.secret, secretBytes.size(), sum}});
        QVERIFY(set.files().isEmpty());
        QCOMPARE(set.notes().size(), 2);
        for (const QString &n : set.notes())
            QVERIFY2(n.contains("не файл папки отчёта"), qPrintable(n));
    }

    // The server refused one file: the others stay, in their order.
    void leftOutByTheServer()
    {
        Folder folder;
        write(folder.path + "/a.png", "a");
        write(folder.path + "/b.mp4", "b");
        QList<TrackedFile> files;
        // The file refused below is the middle one, so a wrong index or a changed order would show
        // in the two that stay.
        for (const char *name : {"a.png", "b.mp4", "shot.png"})
            files += AttachmentSet::describe(folder.held->fd(), name);
        AttachmentSet set(folder.held->fd(), files);
        set.leaveOut(set.files()[1], "HTTP 422: file too large");
        QCOMPARE(set.files().size(), 2);
        QCOMPARE(set.files()[0].name, QStringLiteral("a.png"));
        QCOMPARE(set.files()[1].name, QStringLiteral("shot.png"));
        // The note is compared whole: it calls an .mp4 "клип", where the .png notes above say
        // "снимок", and carries the server's answer in brackets.
        QCOMPARE(set.notes(), QStringList{"клип b.mp4 не принят трекером (HTTP 422: file too large); баг отправлен без него"});
    }
};

QTEST_GUILESS_MAIN(TestAttachmentSet)
#include "tst_attachmentset.moc"
