#include "base/HeldFolder.h"
#include "report/Cp1251.h"
#include "report/DraftFile.h"
#include "report/FileNames.h"
#include "report/KeptList.h"
#include "report/ListJournal.h"
#include "report/MarkedName.h"
#include "report/ScreenshotPlacement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

// Every name the program makes for the report's folder, however long what it is made from:
// a whole name in UTF-8, cut at a whole character, with room for the numbering of a free name.

namespace {

using Derivation = std::function<QString(const QString &)>;

// A page header whose heading names list `number`, as the kept list's name reads it.
QByteArray headOf(const QString &number)
{
    QByteArray head = "<html>\r\n<head>\r\n<title></title>\r\n</head>\r\n<body>\r\n";
    head += QByteArrayLiteral("<h3>\xce\xf2\xf7\xe5\xf2 \xee\xe1 \xee\xf8\xe8\xe1\xea\xe0\xf5 \xb9 ");
#ifdef Q_OS_WIN
    // Qt for Windows is built without a Windows-1251 codec; the program's own table writes it.
    head += kv::toCp1251(number) + "</h3>\r\n";
#else
    QStringEncoder cp1251("windows-1251");
    head += QByteArray(cp1251(number)) + "</h3>\r\n";
#endif
    return head;
}

bool wholeUtf8(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    return QString::fromUtf8(bytes).toUtf8() == bytes && !name.contains(QChar::ReplacementCharacter);
}

} // namespace

class TestFileNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void derivedNamesLeaveRoom_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("ends");
        QTest::addColumn<int>("kind");
        const QString latin(300, u'a');
        const QString cyrillic(300, u'ж');
        // Four bytes each, two QChars each.
        QString emoji;
        for (int i = 0; i < 100; ++i)
            emoji += QString::fromUcs4(U"\U0001F600");
        const QString mixed = QStringLiteral("a") + emoji;
        int kind = 0;
        for (const auto &[name, text] : {std::pair{"Latin", latin}, {"Cyrillic", cyrillic}, {"emoji", emoji},
                                         {"emoji after one byte", mixed}}) {
            QTest::addRow("marked copy, %s", name) << text + QStringLiteral(".png") << "-marked.png" << kind;
            QTest::addRow("pasted picture, %s", name) << text << "-12.png" << kind + 1;
        }
        QTest::addRow("kept list, Latin") << latin << ".html" << kind + 2;
        QTest::addRow("kept list, Cyrillic") << cyrillic << ".html" << kind + 2;
        QTest::addRow("marked copy of a 250-byte name")
            << QString(246, u'x') + QStringLiteral(".png") << "-marked.png" << kind;
    }

    void derivedNamesLeaveRoom()
    {
        QFETCH(QString, from);
        QFETCH(QString, ends);
        QFETCH(int, kind);
        QString name;
        if (kind == 0)
            name = kv::markedName(from);
        else if (kind == 1)
            name = kv::ScreenshotPlacement::pastedName(from, 12);
        else
            name = QString::fromUtf8(kv::KeptList::nameFor("index.html", headOf(from), QDateTime::currentDateTime()));
        QVERIFY2(name.endsWith(ends), qPrintable(name));
        QVERIFY2(wholeUtf8(name), qPrintable(name));
        // A kept list's record and draft follow it under its name with a prefix and suffix.
        qsizetype longest = name.toUtf8().size();
        if (kind == 2) {
            const QByteArray kept = name.toUtf8();
            longest = std::max({kv::ListJournal::fileName(kept).size(), kv::DraftFile::nameFor(kept).size(),
                                kv::DraftFile::pictureNameFor(kept).size()});
        }
        QVERIFY(longest <= kv::FileNames::longestNameBytes - kv::FileNames::numberingBytes);
        // The cut takes only what does not fit.
        QVERIFY(longest > kv::FileNames::longestNameBytes - kv::FileNames::numberingBytes - 4);
        // The numbering then cuts nothing.
        const QString last = kv::FileNames::numberedName(name, 9999);
        const qsizetype dot = name.lastIndexOf(u'.');
        QCOMPARE(last, name.left(dot) + QStringLiteral(" (9999)") + name.mid(dot));
    }

    // A screenshot's own name may use all 255 bytes: its free names are cut, never too long.
    void numberedNamesOfFullNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("short") << "shot.png" << 2 << "shot (2).png";
        QTest::newRow("no extension") << "shot" << 3 << "shot (3)";
        QTest::newRow("hidden file") << ".shot" << 2 << ".shot (2)";
        QTest::newRow("255 bytes") << QString(251, u'a') + QStringLiteral(".png") << 2
                                   << QString(247, u'a') + QStringLiteral(" (2).png");
        QTest::newRow("255 bytes, numbered 9999") << QString(251, u'a') + QStringLiteral(".png") << 9999
                                                  << QString(244, u'a') + QStringLiteral(" (9999).png");
        QTest::newRow("two-byte letters, cut at a whole one")
            << QString(125, u'ж') + QStringLiteral(".png") << 2 << QString(123, u'ж') + QStringLiteral(" (2).png");
        QTest::newRow("an extension that fills the name")
            << QStringLiteral("a.") + QString(253, u'b') << 2 << QStringLiteral("a.") + QString(249, u'b') + " (2)";
    }

    void numberedNamesOfFullNames()
    {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, numbered);
        const QString made = kv::FileNames::numberedName(name, n);
        QCOMPARE(made, numbered);
        QVERIFY(made.toUtf8().size() <= kv::FileNames::longestNameBytes);
    }

    // On disk: a name used by other bytes again and again gets a free name every time.
    void freeNamesOnDisk()
    {
        QTemporaryDir dir;
        std::shared_ptr<const kv::HeldFolder> folder;
        QCOMPARE(kv::HeldFolder::open(dir.path(), folder), 0);
        for (const QString &name : {kv::markedName(QString(246, u'x') + QStringLiteral(".png")),
                                    QString(251, u'a') + QStringLiteral(".png")}) {
            QStringList used;
            for (int i = 0; i < 12; ++i)
                used << kv::ScreenshotPlacement::placeBytes(*folder, name, QByteArray::number(i));
            used.removeDuplicates();
            QCOMPARE(used.size(), 12);
            for (const QString &each : std::as_const(used))
                QVERIFY2(QFile::exists(dir.filePath(each)), qPrintable(each));
        }
    }
};

QTEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
