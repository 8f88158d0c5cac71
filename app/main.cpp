#include "app/CommandLine.h"
#include "app/FontConfigWarmUp.h"
#include "base/Failure.h"
#include "ui/Program.h"

#include <QApplication>

#include <cstdio>

namespace {

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Everything that ends the program before its windows is done here, without a
    // QApplication, so that it works where there is no display.
    const kv::CommandLine line = kv::parseCommandLine(arguments);
    switch (line.action) {
    case kv::CommandLine::Action::Help:
        print(stdout, kv::helpText());
        return 0;
    case kv::CommandLine::Action::Version:
        print(stdout, kv::versionText());
        return 0;
    case kv::CommandLine::Action::Usage:
        print(stderr, line.problem + u'\n');
        return kv::usageExitStatus;
    case kv::CommandLine::Action::Run:
        break;
    }
    std::shared_ptr<const kv::HeldFolder> reportFolder;
    try {
        if (!line.folder.isEmpty())
            kv::enterReportFolder(line.folder);
        reportFolder = kv::holdReportFolder();
    } catch (const kv::Failure &failure) {
        print(stderr, failure.message() + u'\n');
        return kv::usageExitStatus;
    }
    kv::FontConfigWarmUp fonts;
    QApplication app(argc, argv);
    fonts.wait();
    return runProgram({}, reportFolder);
}
