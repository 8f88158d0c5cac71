#include "ModuleFixtures.h"
#include "base/Failure.h"
#include "picture/MetafileModule.h"
#include "picture/MetafileModuleLoader.h"
#include "picture/Picture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <iostream>
#include <string>

// The metafile module as the program loads it: found where the built program looks, refused
// with the tester's message when it is missing, broken or of another build, its pictures and
// failures reaching the program as the program's own; a program without it still starts and
// says so only when a metafile is opened; and the program linking none of the libraries the
// module does, so that a start loads none of them.

namespace {

constexpr const char *childVariable = "KV_METAFILE_MODULE_CHILD";

const QString wmf = QStringLiteral(KV_METAFILE_CORPUS "/shapes-text.wmf");
const QString emf = QStringLiteral(KV_METAFILE_CORPUS "/rectangles.emf");

#ifdef Q_OS_WIN
const QString programName = QStringLiteral("kvetchpad.exe");
#else
const QString programName = QStringLiteral("kvetchpad");
#endif

QString builtModule()
{
    return kv::MetafileModuleLoader::pathFor(QFileInfo(builtProgram()).absolutePath());
}

// The message of the PictureError the call throws, which is how every picture failure reaches
// the error box.
QString pictureFailureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const kv::PictureError &failure) {
        return failure.message();
    } catch (const kv::Failure &failure) {
        return QStringLiteral("(not a PictureError) ") + failure.message();
    } catch (...) {
        return QStringLiteral("(not a Failure)");
    }
    return QStringLiteral("(no failure)");
}

QString drawnOrFailure(const QString &path)
{
    QString outcome;
    const QString failure = pictureFailureOf([&] {
        const std::shared_ptr<kv::Picture> picture = kv::Picture::load(path);
        QImage canvas(picture->size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        picture->draw(painter, canvas.rect());
        painter.end();
        const bool drawn = std::any_of(canvas.constBits(), canvas.constBits() + canvas.sizeInBytes(),
                                       [](uchar byte) { return byte != 0; });
        outcome = QStringLiteral("%1 %2x%3").arg(drawn ? "drawn" : "blank").arg(picture->size().width())
                      .arg(picture->size().height());
    });
    return outcome.isEmpty() ? failure : outcome;
}

// The copied program: for each line on standard input, loads the metafile of the variable and
// prints what came of it.
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString path = qEnvironmentVariable(childVariable);
    for (std::string line; std::getline(std::cin, line);)
        std::cout << drawnOrFailure(path).toStdString() << std::endl;
    return 0;
}

// This test's executable in bin/ of a folder of its own, with or without the module where the
// copy looks for it.
class ProgramCopy {
public:
    ProgramCopy()
    {
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        m_ready = QDir().mkpath(bin) && QFile::copy(QCoreApplication::applicationFilePath(), bin + u'/' + programName);
        m_module = kv::MetafileModuleLoader::pathFor(QFileInfo(bin).canonicalFilePath());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), wmf);
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(bin + u'/' + programName);
    }
    ~ProgramCopy()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

    bool ready() const { return m_ready; }
    const QString &modulePath() const { return m_module; }

    bool putModule(const QByteArray &bytes) const
    {
        QFile file(m_module);
        return QDir().mkpath(QFileInfo(m_module).path()) && file.open(QIODevice::WriteOnly)
               && file.write(bytes) == bytes.size();
    }

    bool start()
    {
        m_process.start();
        return m_process.waitForStarted(10000);
    }

    QString load()
    {
        m_process.write("load\n");
        if (!QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                             30000)
            || !m_process.canReadLine())
            return QStringLiteral("(nothing: %1)").arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        // Windows' standard output ends its lines with a carriage return too.
        QByteArray line = m_process.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return QString::fromUtf8(line);
    }

private:
    QTemporaryDir m_dir;
    QString m_module;
    bool m_ready = false;
    QProcess m_process;
};

QByteArray builtModuleBytes()
{
    QFile file(builtModule());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMetafileModule : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void refused_data()
    {
        addModuleRefusalRows(m_dir.path(), QStringLiteral("kvetchpad-metafile.so"), QStringLiteral("Метафайл не открывается: "),
                             QStringLiteral("модуля метафайлов"), QStringLiteral("модуль метафайлов"), QStringLiteral(KV_OTHER_METAFILE_MODULE));
    }

    void refused()
    {
        QFETCH(QString, path);
        QFETCH(QString, pattern);
        const QString message = pictureFailureOf([&] { kv::MetafileModuleLoader::load(path); });
        const QRegularExpression expected(QStringLiteral("^") + pattern.arg(QRegularExpression::escape(QDir::toNativeSeparators(path))) + u'$');
        QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
    }

    // This test's executable sits one folder below the build's top as the program does, so it
    // finds the very module the program would, loaded once however often it is asked for.
    void loadsTheProgramsModule()
    {
        QVERIFY2(QFileInfo::exists(builtModule()), qPrintable(builtModule()));
        kv::MetafileModule &module = kv::MetafileModuleLoader::load(builtModule());
        QCOMPARE(&kv::MetafileModuleLoader::module(), &module);
        QCOMPARE(&kv::MetafileModuleLoader::load(builtModule()), &module);
    }

    // Both kinds, under either extension, come out of the module as pictures the program draws;
    // its refusals arrive as the program's PictureError with today's texts.
    void picturesAndFailuresArriveWhole_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("outcome");

        QFile wmfFile(wmf);
        QFile emfFile(emf);
        QVERIFY(wmfFile.open(QIODevice::ReadOnly) && emfFile.open(QIODevice::ReadOnly));
        const QByteArray windows = wmfFile.readAll();
        const QByteArray enhanced = emfFile.readAll();
        const QString wmfDrawn = drawnOrFailure(wmf);
        const QString emfDrawn = drawnOrFailure(emf);
        QVERIFY2(wmfDrawn.startsWith(QStringLiteral("drawn ")), qPrintable(wmfDrawn));
        QVERIFY2(emfDrawn.startsWith(QStringLiteral("drawn ")), qPrintable(emfDrawn));

        QTest::newRow("wmf") << windows << "a.wmf" << wmfDrawn;
        QTest::newRow("emf named wmf") << enhanced << "b.wmf" << emfDrawn;
        QTest::newRow("wmf of text") << QByteArray(100, 'x') << "c.wmf" << "Metafile is not valid";
        QTest::newRow("emf cut") << enhanced.left(enhanced.size() - 30) << "d.emf" << "(not a PictureError) Stream read error";
    }

    void picturesAndFailuresArriveWhole()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QString, outcome);
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        QCOMPARE(drawnOrFailure(file.fileName()), outcome);
    }

    // Without its module the program starts as always; a metafile then fails with the tester's
    // message, every time it is opened, until the module is put back.
    void missingUntilPutBack()
    {
        const QByteArray module = builtModuleBytes();
        QVERIFY(!module.isEmpty());
        ProgramCopy copy;
        QVERIFY(copy.ready());
        QVERIFY(copy.start());
        const QString missing = QStringLiteral("Метафайл не открывается: нет модуля метафайлов \"%1\". "
                                               "Переустановите программу.")
                                    .arg(QDir::toNativeSeparators(copy.modulePath()));
        QCOMPARE(copy.load(), missing);
        QCOMPARE(copy.load(), missing);
        QVERIFY(copy.putModule(module));
        QCOMPARE(copy.load(), drawnOrFailure(wmf));
    }

    void programLoadsNoneOfTheModulesLibraries_data()
    {
        QTest::addColumn<QString>("library");
        for (const char *library : {"libwmf-", "libwmflite-", "libemf2svg.so", "libuemf.so", "libQt6Svg.so"})
            QTest::newRow(library) << QString::fromLatin1(library);
    }

    void programLoadsNoneOfTheModulesLibraries()
    {
#ifdef Q_OS_WIN
        QSKIP("ldd and these libraries are Linux's: on Windows the module links GDI, a system library "
              "every Windows program loads");
#endif
        QFETCH(QString, library);
        const QString program = librariesOf(builtProgram());
        const QString module = librariesOf(builtModule());
        QVERIFY2(program.contains(QStringLiteral("libQt6Widgets.so")), qPrintable(program));
        QVERIFY2(module.contains(library), qPrintable(module));
        QVERIFY2(!program.contains(library), qPrintable(program));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestMetafileModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_metafilemodule.moc"
