#include "picture/Picture.h"
#include "base/Failure.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtTest>

// Windows metafiles load on this machine as it is. libwmf fails every WMF with "Metafile is not
// valid" when the URW base fonts are missing, and they are only a Recommends of its library, so
// a machine set up without Recommends shows the fault here first.
class TstMetafileFonts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loadsAndDraws_data();
    void loadsAndDraws();
};

namespace {

const QString urwFolder = QStringLiteral("/usr/share/fonts/type1/urw-base35");

QString missingFontsHint()
{
#ifdef Q_OS_WIN
    // GDI draws with the system's own fonts.
    return QString();
#else
    if (QFile::exists(urwFolder + QStringLiteral("/NimbusSans-Regular.t1")))
        return QString();
    return QStringLiteral(" -- libwmf's fonts are missing from %1: install the Debian package "
                          "fonts-urw-base35 (scripts/install-deps does)")
        .arg(urwFolder);
#endif
}

} // namespace

void TstMetafileFonts::loadsAndDraws_data()
{
    QTest::addColumn<QString>("name");

    QTest::addRow("shapes and text") << "shapes-text.wmf";
    QTest::addRow("with a placeable header") << "placeable.wmf";
}

void TstMetafileFonts::loadsAndDraws()
{
    QFETCH(QString, name);
    const QString path = QStringLiteral(KV_METAFILE_CORPUS "/") + name;
    QVERIFY2(QFile::exists(path), qPrintable(path));
    std::shared_ptr<kv::Picture> picture;
    try {
        picture = kv::Picture::load(path);
    } catch (const kv::Failure &failure) {
        QFAIL(qPrintable(name + QStringLiteral(": ") + failure.message() + missingFontsHint()));
    }
    QImage canvas(QSize(200, 150), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        picture->draw(painter, canvas.rect());
    }
    bool drewSomething = false;
    for (int y = 0; y < canvas.height() && !drewSomething; ++y)
        for (int x = 0; x < canvas.width() && !drewSomething; ++x)
            drewSomething = canvas.pixel(x, y) != QColor(Qt::white).rgba();
    QVERIFY2(drewSomething, qPrintable(name + QStringLiteral(": the picture drew nothing")));
}

QTEST_MAIN(TstMetafileFonts)
#include "tst_metafilefonts.moc"
