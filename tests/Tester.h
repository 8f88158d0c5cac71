#pragma once

// The tester at the program's windows, through the desktop only: the same clicks and keys for
// the Windows program under wine and for the Linux program, so that both are given one list
// and their pages can be compared byte for byte. The coordinates are the windows' own design
// (client sizes 242 × 170 and 577 × 416), which neither platform changes.

#include "DesktopDriver.h"
#include "ProgramUnderTest.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace TesterLayout {
inline constexpr int startWindowWidth = 242;
inline constexpr int bugWindowWidth = 577;
inline const QPoint fieldPoints[] = {{160, 18}, {170, 50}, {150, 82}, {120, 114}};
inline const QPoint createPoint(56, 148);
inline const QPoint enjoyPoint(117, 148);
inline const QPoint memoPoint(430, 190);
inline const QPoint pickPoint(64, 348);
inline const QPoint severityPoint(490, 346);
inline const QPoint nextPoint(412, 388);
inline const QPoint finishPoint(524, 388);
inline constexpr int severityCount = 5;
} // namespace TesterLayout

struct TypedBug {
    QString text;
    // The place in the severity list, from its top.
    int severity = 2;
    // A picture file picked through the picture dialog; none when empty.
    QString picture;
};

class Tester {
public:
    Tester(const DesktopDriver &desktop, ProgramUnderTest &program, QString folder)
        : m_desktop(desktop), m_program(program), m_folder(std::move(folder))
    {
    }

    QString report() const { return QDir(m_folder).filePath(QStringLiteral("index.html")); }

    std::function<QString()> alive() const
    {
        return [this] { return m_program.ended(); };
    }

    DesktopWindow programWindow(int width, const QString &what) const
    {
        return m_desktop.waitForWindow(
            [width](const DesktopWindow &w) { return w.title == QLatin1String("Kvetchpad v1.0") && w.size.width() == width; },
            what + QStringLiteral(" of ") + m_program.name(), alive());
    }

    DesktopWindow startWindow() const { return programWindow(TesterLayout::startWindowWidth, QStringLiteral("the start window")); }
    DesktopWindow bugWindow() const { return programWindow(TesterLayout::bugWindowWidth, QStringLiteral("the bug entry window")); }

    // Any window of the program's other than its two main ones: a dialog or a message box.
    DesktopWindow otherWindow(const QString &what) const
    {
        return m_desktop.waitForWindow(
            [](const DesktopWindow &w) {
                return w.size.width() != TesterLayout::startWindowWidth && w.size.width() != TesterLayout::bugWindowWidth
                       && w.size.width() > 1;
            },
            what + QStringLiteral(" of ") + m_program.name(), alive());
    }

    void fillStartWindow(const QStringList &fields)
    {
        const DesktopWindow start = startWindow();
        m_desktop.activate(start);
        for (int i = 0; i < fields.size(); ++i) {
            m_desktop.click(start, TesterLayout::fieldPoints[i]);
            m_desktop.type(fields.at(i));
        }
    }

    void create()
    {
        m_desktop.click(startWindow(), TesterLayout::createPoint);
        m_bug = bugWindow();
        m_desktop.activate(m_bug);
    }

    // The description typed at its end, the picture picked, the severity chosen.
    void describe(const TypedBug &bug)
    {
        if (!bug.text.isEmpty()) {
            m_desktop.click(m_bug, TesterLayout::memoPoint);
            m_desktop.keys({QStringLiteral("ctrl+End")});
            m_desktop.type(bug.text);
        }
        if (!bug.picture.isEmpty())
            pick(bug.picture);
        chooseSeverity(bug.severity);
    }

    // The picture dialog: the file's name typed into its name field and confirmed with Return.
    void pick(const QString &picture)
    {
        m_desktop.click(m_bug, TesterLayout::pickPoint);
        const DesktopWindow dialog = otherWindow(QStringLiteral("the picture dialog"));
        m_desktop.activate(dialog);
        m_desktop.type(m_program.path(picture));
        m_desktop.keys({QStringLiteral("Return")});
        m_desktop.waitUntilGone(dialog, QStringLiteral("the picture dialog"));
    }

    // The wheel over the list: to its top, then down to the place.
    void chooseSeverity(int place)
    {
        m_desktop.wheel(m_bug, TesterLayout::severityPoint, -TesterLayout::severityCount);
        m_desktop.wheel(m_bug, TesterLayout::severityPoint, place);
    }

    void next() { pressAndWaitForPage(TesterLayout::nextPoint, QStringLiteral("Next")); }

    void finish()
    {
        pressAndWaitForPage(TesterLayout::finishPoint, QStringLiteral("Finish"));
        m_desktop.waitUntilGone(m_bug, QStringLiteral("the bug entry window after Finish"));
    }

    // The end panel's button, which ends the program.
    void enjoy()
    {
        const DesktopWindow start = startWindow();
        m_desktop.activate(start);
        m_desktop.click(start, TesterLayout::enjoyPoint);
        QElapsedTimer waited;
        waited.start();
        if (!m_program.waitForEnd(60000))
            throw DriverFailure(m_program.name() + QStringLiteral(" did not end in 60 s after Enjoy!"));
        if (waited.elapsed() > 5000)
            qInfo("%s took %lld ms to end after Enjoy!", qPrintable(m_program.name()), waited.elapsed());
    }

    // The whole list from the start window to Enjoy!.
    void typeList(const QStringList &fields, const QList<TypedBug> &bugs)
    {
        fillStartWindow(fields);
        create();
        for (qsizetype i = 0; i < bugs.size(); ++i) {
            describe(bugs.at(i));
            if (i + 1 < bugs.size())
                next();
            else
                finish();
        }
        enjoy();
    }

    // The question at start-up about the unfinished list, answered with its default, Yes.
    void continueList()
    {
        const DesktopWindow question = otherWindow(QStringLiteral("the question whether to continue the list"));
        m_desktop.activate(question);
        m_desktop.keys({QStringLiteral("Return")});
        m_bug = bugWindow();
        m_desktop.activate(m_bug);
    }

    const DesktopWindow &bugWindowShown() const { return m_bug; }

private:
    void pressAndWaitForPage(QPoint button, const QString &what)
    {
        const qint64 before = QFileInfo(report()).size();
        m_desktop.click(m_bug, button);
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(report()).size() == before) {
            if (const QString ended = m_program.ended(); !ended.isEmpty())
                throw DriverFailure(ended + QStringLiteral(" after ") + what);
            if (waited.elapsed() > 30000)
                throw DriverFailure(QStringLiteral("the bug saved with %1 did not reach the page of %2").arg(what, m_program.name()));
            QThread::msleep(20);
        }
    }

    const DesktopDriver &m_desktop;
    ProgramUnderTest &m_program;
    QString m_folder;
    DesktopWindow m_bug;
};
