/*
 * Checks that Qt's strings come out in Russian although the environment and the default locale
 * both ask for English. initTestCase() sets up that English surrounding and then runs
 * kv::setUpApplication(), so the lookups in russian() depend on what that call installed. The rows
 * go through QCoreApplication::translate() directly; no dialog is opened.
 */
#include "widgets/Application.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtTest>

// Qt's own texts (file dialog, standard buttons) speak the program's language, Russian,
// whatever the system's language is.
class TstQtTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void russian_data();
    void russian();
};

void TstQtTexts::initTestCase()
{
    const QString catalogue = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm");
    QVERIFY2(QFile::exists(catalogue),
             qPrintable(catalogue + QStringLiteral(" is missing: install qt6-translations-l10n (scripts/install-deps does)")));
    // English has to be in place before kv::setUpApplication() runs, or a machine already set to
    // Russian could pass by itself.
    qputenv("LANGUAGE", "en");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Twice, as the tests of the windows do: one translation is enough.
    kv::setUpApplication();
    kv::setUpApplication();
    QCOMPARE(qApp->findChildren<QTranslator *>().size(), 1);
}

void TstQtTexts::russian_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("russian");

    QTest::addRow("Cancel button") << "QPlatformTheme" << "Cancel" << "Отмена";
    QTest::addRow("file dialog: Look in") << "QFileDialog" << "Look in:" << "Перейти к:";
    QTest::addRow("file dialog: File name") << "QFileDialog" << "File &name:" << "&Имя файла:";
    QTest::addRow("file dialog: Open") << "QFileDialog" << "&Open" << "&Открыть";
}

void TstQtTexts::russian()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, russian);
    // translate() returns its source text when nothing matches, so a lost translation shows here
    // as English.
    QCOMPARE(QCoreApplication::translate(context.toLatin1().constData(), source.toLatin1().constData()), russian);
}

QTEST_MAIN(TstQtTexts)
#include "tst_qttexts.moc"
