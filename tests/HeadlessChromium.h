#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Debian's Chromium, headless, on a local page: the page's DOM as it stands once its scripts
// have run. Every run has a new, empty profile, and none of the browser's own connections.
struct ChromiumRun {
    bool finished = false;
    QString dom;
    QString errors; // the last of what the browser wrote on standard error
};

inline QString chromiumPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

inline ChromiumRun dumpDom(const QString &page, const QStringList &extraFlags = {})
{
    QTemporaryDir profile;
    QProcess browser;
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                          QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                          QStringLiteral("--user-data-dir=") + profile.path()};
    arguments << extraFlags << QStringLiteral("--dump-dom") << QUrl::fromLocalFile(QFileInfo(page).absoluteFilePath()).toString();
    browser.start(chromiumPath(), arguments);
    ChromiumRun run;
    run.finished = browser.waitForFinished(120000);
    if (!run.finished) {
        browser.kill();
        browser.waitForFinished();
    }
    run.dom = QString::fromUtf8(browser.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(browser.readAllStandardError().right(2000));
    return run;
}
