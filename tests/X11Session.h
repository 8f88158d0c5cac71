#pragma once

// For the tests that run on a real X server with a window manager (tests/x11-session.sh): other
// programs run against it, xdotool in the tester's place.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace X11Session {

// The program's output, trimmed; "<program failed: its errors>" when it fails or has not ended
// in 20 s, so that a comparison with it fails and says why.
inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList &arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

inline QString focusedWindow()
{
    return xdotool({QStringLiteral("getwindowfocus")});
}

// The window `id` focused by the window manager as a click would. A window just started is not
// mapped yet and refuses the focus, so it is asked again until the server says it has it.
inline bool activate(const QString &id)
{
    return QTest::qWaitFor([&] {
        xdotool({QStringLiteral("windowactivate"), id});
        QTest::qWait(100);
        return focusedWindow() == id;
    }, 10000);
}

} // namespace X11Session
