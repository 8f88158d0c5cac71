/*
 * Runs kv::CaptureChain over three scripted capture methods and checks which one wins, which were
 * called and what the tester is told. Each row of chosen_data gives one behaviour per method in
 * the order WGC, PrintWindow, BitBlt; chosen builds the chain from them and compares the outcome.
 * The methods write their names to one shared list as they are grabbed, so both the order of calls
 * and a skipped method are visible. No window or screen is read.
 */
#include "capture/CaptureChain.h"

#include <QtTest>

#include <memory>
#include <vector>

// The order in which a window is read on Windows: the first method whose picture is more than
// one colour is the screenshot, a method the system lacks is never called, and where none gives a
// picture the tester hears why. The methods here are stand-ins that do what each row says.

namespace {

QImage drawn()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 90));
    // One pixel of another colour is enough to make the picture count as more than one colour.
    image.setPixel(10, 10, qRgb(200, 180, 40));
    return image;
}

QImage black()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

// Black but one dim pixel: a dark scene of a game, not a window that could not be read.
QImage darkScene()
{
    QImage image = black();
    // The differing pixel is the last one and only one step of red away from black, so a check
    // that sampled the image or allowed a tolerance would take the scene for blank.
    image.setPixel(63, 47, qRgb(1, 0, 0));
    return image;
}

// Each stand-in is named by what it does: "picture", "dark", "black", "nothing" (a read that
// failed) or "absent" (not on this system).
class StandIn : public kv::CaptureMethod {
public:
    // `calls` is kept by reference and shared by the methods of one chain, so the list must
    // outlive them.
    StandIn(QString name, QString behaviour, QStringList &calls)
        : m_name(std::move(name)), m_behaviour(std::move(behaviour)), m_calls(calls)
    {
    }

    QString name() const override { return m_name; }
    // An empty string means the method can be used; any other text is the reason it cannot, and is
    // quoted in the failure message.
    QString unavailable() const override
    {
        return m_behaviour == QLatin1String("absent") ? QStringLiteral("нет в этой системе") : QString();
    }
    Attempt grab() override
    {
        // Logged before the behaviour is looked at, so failed and black reads count as calls too.
        // An "absent" method that was grabbed by mistake would also show up here.
        m_calls << m_name;
        if (m_behaviour == QLatin1String("picture"))
            return {drawn(), {}};
        if (m_behaviour == QLatin1String("dark"))
            return {darkScene(), {}};
        if (m_behaviour == QLatin1String("black"))
            return {black(), {}};
        // A null image with a reason is a failed read, unlike a black image, which was read but
        // shows nothing.
        return {{}, QStringLiteral("ошибка 5")};
    }

private:
    QString m_name;
    QString m_behaviour;
    QStringList &m_calls;
};

} // namespace

class TestCaptureChain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chosen_data()
    {
        // `method` and `failure` exclude each other: a row that expects a picture names its method
        // and leaves the failure empty, and a row that expects none does the reverse.
        QTest::addColumn<QStringList>("behaviours");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("called");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("screen");
        const QStringList all{QStringLiteral("WGC"), QStringLiteral("PrintWindow"), QStringLiteral("BitBlt")};
        // Serves as the empty method and as the empty failure; QCOMPARE treats a null and an empty
        // QString as equal.
        const QString none;
        QTest::newRow("the compositor's copy where the system has it")
            << QStringList{"picture", "picture", "picture"} << "WGC" << QStringList{"WGC"} << none << false;
        QTest::newRow("no compositor's copy: PrintWindow, and WGC never called")
            << QStringList{"absent", "picture", "picture"} << "PrintWindow" << QStringList{"PrintWindow"} << none << false;
        QTest::newRow("a black copy: the next method")
            << QStringList{"black", "picture", "picture"} << "PrintWindow" << QStringList{"WGC", "PrintWindow"} << none << false;
        QTest::newRow("a failed read: the next method")
            << QStringList{"nothing", "picture", "picture"} << "PrintWindow" << QStringList{"WGC", "PrintWindow"} << none << false;
        // WGC is absent and leaves no call, PrintWindow is called and gives black, and BitBlt
        // gives the picture: two calls, with BitBlt as the method.
        QTest::newRow("PrintWindow black as under wine: the screen")
            << QStringList{"absent", "black", "picture"} << "BitBlt" << QStringList{"PrintWindow", "BitBlt"} << none << false;
        QTest::newRow("a dark scene is a picture")
            << QStringList{"absent", "dark", "picture"} << "PrintWindow" << QStringList{"PrintWindow"} << none << false;
        QTest::newRow("black from every method")
            << QStringList{"black", "black", "black"} << none << all
            << "Снимок экрана не сделан: окно игры снимается только одним цветом (WGC: картинка одного цвета; "
               "PrintWindow: картинка одного цвета; BitBlt: картинка одного цвета). Так бывает, когда игра "
               "занимает экран в исключительном полноэкранном режиме: переключите её в оконный режим без рамки и "
               "нажмите клавишу снимка снова." << false;
        // One black picture decides the opening sentence and brings the advice on windowed mode,
        // although BitBlt failed with an error. The brackets still list all three methods in chain
        // order, each with its own reason.
        QTest::newRow("black from one, nothing from the others: the black is what the tester can change")
            << QStringList{"absent", "black", "nothing"} << none << QStringList{"PrintWindow", "BitBlt"}
            << "Снимок экрана не сделан: окно игры снимается только одним цветом (WGC: нет в этой системе; "
               "PrintWindow: картинка одного цвета; BitBlt: ошибка 5). Так бывает, когда игра занимает экран в "
               "исключительном полноэкранном режиме: переключите её в оконный режим без рамки и нажмите клавишу "
               "снимка снова." << false;
        // With no black picture among the results the message says the window could not be read,
        // and the advice on full screen is left out.
        QTest::newRow("nothing read")
            << QStringList{"absent", "nothing", "nothing"} << none << QStringList{"PrintWindow", "BitBlt"}
            << "Снимок экрана не сделан: окно игры не удалось прочитать (WGC: нет в этой системе; "
               "PrintWindow: ошибка 5; BitBlt: ошибка 5)." << false;
        // Nothing is called, and the wording differs from a failed read because there was no
        // method to try.
        QTest::newRow("no method on this system")
            << QStringList{"absent", "absent", "absent"} << none << QStringList{}
            << "Снимок экрана не сделан: эта система не даёт прочитать окно ни одним способом (WGC: нет в этой "
               "системе; PrintWindow: нет в этой системе; BitBlt: нет в этой системе)." << false;
        // The focus in the program: its windows hidden, the screen read, and nothing of a game in it.
        QTest::newRow("a black screen under the pointer")
            << QStringList{"absent", "absent", "black"} << none << QStringList{"BitBlt"}
            << "Снимок экрана не сделан: экран под указателем без окон Kvetchpad одного цвета (WGC: нет в этой "
               "системе; PrintWindow: нет в этой системе; BitBlt: картинка одного цвета)." << true;
        // The same kinds of result as for a game window, but the last column selects the wording
        // for the screen.
        QTest::newRow("a screen that cannot be read")
            << QStringList{"absent", "absent", "nothing"} << none << QStringList{"BitBlt"}
            << "Снимок экрана не сделан: экран не удалось прочитать (WGC: нет в этой системе; PrintWindow: нет в "
               "этой системе; BitBlt: ошибка 5)." << true;
    }

    void chosen()
    {
        QFETCH(QStringList, behaviours);
        QFETCH(QString, method);
        QFETCH(QStringList, called);
        QFETCH(QString, failure);
        QFETCH(bool, screen);
        // Has to keep the order of the behaviours column, since the loop below pairs the two lists
        // by index.
        const QStringList names{QStringLiteral("WGC"), QStringLiteral("PrintWindow"), QStringLiteral("BitBlt")};
        QStringList calls;
        std::vector<std::unique_ptr<kv::CaptureMethod>> methods;
        for (qsizetype i = 0; i < names.size(); ++i)
            methods.push_back(std::make_unique<StandIn>(names[i], behaviours[i], calls));
        // The chain takes ownership of the methods and is a temporary, gone after this statement;
        // the outcome and `calls` remain for the checks.
        const kv::CaptureChain::Outcome outcome = kv::CaptureChain(std::move(methods), screen ? kv::CaptureChain::Subject::Screen
                                                                                                  : kv::CaptureChain::Subject::GameWindow)
                                                    .capture();
        QCOMPARE(calls, called);
        QCOMPARE(outcome.method, method);
        QCOMPARE(outcome.failure, failure);
        // An image and a failure text never come together, and one of them must be there.
        QCOMPARE(outcome.image.isNull(), !failure.isEmpty());
        // The winning method's behaviour tells which picture to expect: "PrintWindow" is index 1,
        // and if behaviours[1] is "dark" the image must equal darkScene(). The guard matters
        // because an empty method would give index -1.
        if (!outcome.image.isNull())
            QCOMPARE(outcome.image, behaviours[names.indexOf(method)] == QLatin1String("dark") ? darkScene() : drawn());
    }
};

// QImage works without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestCaptureChain)
#include "tst_capturechain.moc"
