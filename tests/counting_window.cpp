// A window that counts its frames: each picture it draws shows the next number, as a row of
// squares along the top (FrameCounter) and as a big decimal number. Tests start it as the game
// whose window is recorded: `counting_window [--size WxH] [--fps N] [--colour NAME] [--tone HZ]
// [--tone-at N]`. Prints its native window id on a line of its own once it is on the screen. At
// `--fps 0` it draws only when exposed. With --colour every picture is that colour alone and
// counts nothing, as the screen shows a game in exclusive full screen. `--tone HZ` plays a sine
// from the window's own process, silent until the picture numbered `--tone-at N` (0 unless
// given) is drawn, where it starts.

#include "FrameCounter.h"
#include "WindowTone.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

class CountingWindow : public QRasterWindow {
public:
    CountingWindow(int fps, QColor colour, std::unique_ptr<WindowTone> tone, int toneAt)
        : m_colour(colour), m_tone(std::move(tone)), m_toneAt(toneAt)
    {
        setTitle(QStringLiteral("counting window"));
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        if (fps == 0)
            return;
        m_fps = fps;
        // A tick that comes late is followed closely by the next one; two pictures in quick
        // succession would leave a recorder no time to see the first, so that tick is let go.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_sincePainted.isValid() || m_sincePainted.elapsed() >= 500 / m_fps)
                update();
            schedule();
        });
        m_clock.start();
        schedule();
    }

protected:
    // The number moves on with every picture drawn, not with every tick: ticks the window
    // could not keep up with leave no gap in the numbers a recording sees.
    void paintEvent(QPaintEvent *) override
    {
        if (m_tone && m_number == m_toneAt)
            m_tone->start();
        QPainter painter(this);
        const QSize area = size();
        painter.fillRect(QRect(QPoint(0, 0), area), m_colour.isValid() ? m_colour : QColor(30, 60, 90));
        if (m_colour.isValid())
            return announce();
        FrameCounter::draw(painter, area, m_number);
        QFont font = painter.font();
        font.setPixelSize(std::max(12, area.height() / 3));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, FrameCounter::cell(area) * 2, area.width(), area.height() - FrameCounter::cell(area) * 2),
                         Qt::AlignCenter, QString::number(m_number));
        ++m_number;
        announce();
    }

private:
    void announce()
    {
        m_sincePainted.start();
        if (!m_announced) {
            m_announced = true;
            std::printf("%llu\n", static_cast<unsigned long long>(winId()));
            std::fflush(stdout);
        }
    }

    // Each tick is due at its own time from the start, so the window draws exactly `fps` pictures
    // a second on average rather than one every whole number of milliseconds (30.3 for 30).
    void schedule()
    {
        ++m_ticks;
        const qint64 due = m_ticks * 1000 / m_fps;
        m_timer.start(int(std::max<qint64>(0, due - m_clock.elapsed())));
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_ticks = 0;
    int m_fps = 0;
    QColor m_colour;
    QElapsedTimer m_sincePainted;
    int m_number = 0;
    bool m_announced = false;
    std::unique_ptr<WindowTone> m_tone;
    int m_toneAt;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("window size"), QStringLiteral("WxH"),
                                        QStringLiteral("1280x720"));
    const QCommandLineOption fpsOption(QStringLiteral("fps"), QStringLiteral("pictures a second"), QStringLiteral("N"),
                                       QStringLiteral("30"));
    const QCommandLineOption toneOption(QStringLiteral("tone"), QStringLiteral("a tone to play"), QStringLiteral("HZ"));
    const QCommandLineOption toneAtOption(QStringLiteral("tone-at"), QStringLiteral("the picture the tone starts with"),
                                          QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(sizeOption);
    parser.addOption(fpsOption);
    const QCommandLineOption colourOption(QStringLiteral("colour"), QStringLiteral("the one colour drawn"),
                                          QStringLiteral("NAME"));
    parser.addOption(colourOption);
    parser.addOption(toneOption);
    parser.addOption(toneAtOption);
    parser.addHelpOption();
    parser.process(app);

    const auto match = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(parser.value(sizeOption));
    bool fpsOk = false;
    const int fps = parser.value(fpsOption).toInt(&fpsOk);
    const QColor colour = parser.isSet(colourOption) ? QColor::fromString(parser.value(colourOption)) : QColor();
    if (!match.hasMatch() || !fpsOk || fps < 0 || fps > 1000 || (parser.isSet(colourOption) && !colour.isValid())) {
        std::fprintf(stderr, "counting_window: --size WxH, --fps N (0 to 1000) and --colour NAME expected\n");
        return 2;
    }
    std::unique_ptr<WindowTone> tone;
    if (parser.isSet(toneOption)) {
        const int frequency = parser.value(toneOption).toInt();
        tone = frequency > 0 ? playTone(frequency) : nullptr;
        if (!tone) {
            std::fprintf(stderr, "counting_window: no tone of \"%s\" Hz can be played here\n",
                         qPrintable(parser.value(toneOption)));
            return 2;
        }
    }
    CountingWindow window(fps, colour, std::move(tone), parser.value(toneAtOption).toInt());
    window.resize(match.captured(1).toInt(), match.captured(2).toInt());
    window.show();
    return app.exec();
}
