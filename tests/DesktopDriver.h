#pragma once

// The tester's hands on the X display the tests run on (DISPLAY): xdotool for the mouse and
// for named keys, typekeys for text, ImageMagick's import for what a window shows. It works
// the same on a native program's windows and on wine's, whose X windows are the Windows
// windows' client areas, so one set of client coordinates serves both.

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <functional>
#include <optional>
#include <stdexcept>

struct DriverFailure : std::runtime_error {
    explicit DriverFailure(const QString &what) : std::runtime_error(what.toStdString()) {}
};

struct DesktopWindow {
    QString id;
    QString title;
    QSize size;
};

class DesktopDriver {
public:
    // `typekeys`: the built key sender (tests/typekeys.cpp).
    explicit DesktopDriver(QString typekeys) : m_typekeys(std::move(typekeys)) {}

    // The one keymap typekeys types with: Latin in one group, so that wine never switches layouts.
    void useLatinKeymap() const { run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}); }

    // Every visible window with a title, as the window manager shows them.
    QList<DesktopWindow> windows() const
    {
        QList<DesktopWindow> found;
        const std::optional<QByteArray> ids = tryRun(QStringLiteral("xdotool"),
                                                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--name"), QStringLiteral(".")});
        if (!ids)
            return found;
        for (const QByteArray &line : ids->split('\n')) {
            const QString id = QString::fromLatin1(line.trimmed());
            if (id.isEmpty())
                continue;
            const std::optional<QByteArray> geometry
                = tryRun(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
            const std::optional<QByteArray> title = tryRun(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id});
            if (!geometry || !title)
                continue;
            DesktopWindow window{id, QString::fromUtf8(title->trimmed()), {}};
            for (const QByteArray &field : geometry->split('\n')) {
                if (field.startsWith("WIDTH="))
                    window.size.setWidth(field.mid(6).toInt());
                if (field.startsWith("HEIGHT="))
                    window.size.setHeight(field.mid(7).toInt());
            }
            found << window;
        }
        return found;
    }

    // The first window `wanted` accepts, waited for; `alive` is asked between looks so that a
    // program that ended is reported at once instead of after the time-out.
    DesktopWindow waitForWindow(const std::function<bool(const DesktopWindow &)> &wanted, const QString &what,
                                const std::function<QString()> &alive = {}, int timeoutMs = 60000) const
    {
        QElapsedTimer waited;
        waited.start();
        QStringList seen;
        while (waited.elapsed() < timeoutMs) {
            if (alive) {
                if (const QString ended = alive(); !ended.isEmpty())
                    throw DriverFailure(QStringLiteral("%1 while waiting for %2").arg(ended, what));
            }
            seen.clear();
            for (const DesktopWindow &window : windows()) {
                if (wanted(window))
                    return window;
                seen << QStringLiteral("\"%1\" %2x%3").arg(window.title).arg(window.size.width()).arg(window.size.height());
            }
            QThread::msleep(50);
        }
        throw DriverFailure(QStringLiteral("%1 did not appear in %2 s; the screen shows %3")
                                .arg(what)
                                .arg(timeoutMs / 1000)
                                .arg(seen.isEmpty() ? QStringLiteral("no window") : seen.join(QStringLiteral(", "))));
    }

    void waitUntilGone(const DesktopWindow &window, const QString &what, int timeoutMs = 30000) const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            bool shown = false;
            for (const DesktopWindow &w : windows())
                shown = shown || w.id == window.id;
            if (!shown)
                return;
            QThread::msleep(50);
        }
        throw DriverFailure(what + QStringLiteral(" is still on screen"));
    }

    // The window takes the keyboard, as a click on its title bar would give it. A window just
    // mapped may refuse the focus, so it is asked until the server says it has it.
    void activate(const DesktopWindow &window) const
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            tryRun(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window.id});
            // Wine at times lets the window manager's activation go by after one of its tool
            // windows closed; the focus set on the window itself it takes.
            if (waited.elapsed() > 2000)
                tryRun(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), window.id});
            QThread::msleep(80);
            if (tryRun(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).value_or(QByteArray()).trimmed()
                == window.id.toLatin1())
                return;
        }
        throw DriverFailure(QStringLiteral("the window \"%1\" does not take the focus").arg(window.title));
    }

    // The window's frame to `topLeft` on the screen, as the tester drags it.
    void move(const DesktopWindow &window, QPoint topLeft) const
    {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("windowmove"), window.id, QString::number(topLeft.x()), QString::number(topLeft.y())});
        QThread::msleep(300);
    }

    void click(const DesktopWindow &window, QPoint at, int button = 1, int times = 1) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window.id,
                                        QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                                        QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"),
                                        QStringLiteral("90"), QString::number(button)});
        QThread::msleep(150);
    }

    // The mouse wheel over a control, `notches` away from the tester (negative: towards).
    void wheel(const DesktopWindow &window, QPoint at, int notches) const
    {
        for (int i = 0; i < std::abs(notches); ++i)
            click(window, at, notches > 0 ? 5 : 4);
    }

    // Named keys in xdotool's spelling ("Return", "ctrl+End").
    void keys(const QStringList &names) const
    {
        run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + names);
        QThread::msleep(150);
    }

    // Text into the focused control: what the keymap has one key per character ("\n" is Return),
    // each run of other characters (Cyrillic) pasted through the clipboard, which both programs
    // take as typed text.
    void type(const QString &text) const
    {
        for (qsizetype at = 0; at < text.size();) {
            const bool keyed = onTheKeymap(text.at(at));
            qsizetype end = at;
            while (end < text.size() && onTheKeymap(text.at(end)) == keyed)
                ++end;
            if (keyed)
                run(m_typekeys, {text.mid(at, end - at)});
            else
                paste(text.mid(at, end - at));
            at = end;
        }
    }

    // `text` into the focused control through the clipboard, served by xclip until the next paste.
    void paste(const QString &text) const
    {
        const QByteArray bytes = text.toUtf8();
        QProcess serve;
        serve.setStandardOutputFile(QProcess::nullDevice());
        serve.setStandardErrorFile(QProcess::nullDevice());
        serve.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        serve.write(bytes);
        serve.closeWriteChannel();
        if (!serve.waitForFinished(10000) || serve.exitCode() != 0)
            throw DriverFailure(QStringLiteral("xclip did not take the clipboard"));
        // xclip takes the selection in the background after it has returned.
        const bool served = QTest::qWaitFor(
            [&] {
                return tryRun(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
                       == std::optional<QByteArray>(bytes);
            },
            5000);
        if (!served)
            throw DriverFailure(QStringLiteral("the clipboard does not hold \"%1\"").arg(text));
        keys({QStringLiteral("ctrl+v")});
    }

    QImage shot(const DesktopWindow &window) const
    {
        QImage image;
        image.loadFromData(run(QStringLiteral("import"), {QStringLiteral("-window"), window.id, QStringLiteral("png:-")}), "PNG");
        if (image.isNull())
            throw DriverFailure(QStringLiteral("no picture of the window \"%1\"").arg(window.title));
        return image;
    }

    // The whole screen into a file, to look at after a failure.
    void keepScreen(const QString &path) const
    {
        tryRun(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    }

private:
    static bool onTheKeymap(QChar c) { return c.unicode() < 0x7f; }

    static std::optional<QByteArray> tryRun(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    static QByteArray run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            process.kill();
            process.waitForFinished();
            throw DriverFailure(QStringLiteral("%1 %2 failed: %3")
                                    .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAllStandardError())));
        }
        return process.readAllStandardOutput();
    }

    QString m_typekeys;
};
