// The replay's recorder with the Windows frame source, as the program's module runs it, for the
// tests that drive it from Linux (its clip is read there with the host's ffprobe) and for the
// figures of its processor time:
//
//   replay_recording --window HWND --length S --seconds T --out CLIP.mp4
//
// Records the window for T seconds with an S-second buffer, writes the clip, and prints one line:
// `shown N dropped D cpu S.SSS`: the counter the window showed as the clip was taken (its
// FrameCounter squares), the pictures the recorder dropped, and the processor seconds this
// process spent recording. A failure is printed and ends it with 1.

#include "base/Failure.h"
#include "replay/ClipWriter.h"
#include "replay/ReplayRecorder.h"
#include "replay/Win32FrameSource.h"

#include "FrameCounter.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <thread>

#include <windows.h>

namespace {

double processorSeconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return -1;
    const auto seconds = [](FILETIME t) {
        return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption windowOption(QStringLiteral("window"), QStringLiteral("the HWND to record"), QStringLiteral("HWND"));
    const QCommandLineOption lengthOption(QStringLiteral("length"), QStringLiteral("seconds a clip holds"), QStringLiteral("S"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("seconds recorded"), QStringLiteral("T"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("the clip"), QStringLiteral("PATH"));
    parser.addOptions({windowOption, lengthOption, secondsOption, outOption});
    parser.process(app);
    const std::uint32_t window = parser.value(windowOption).toUInt();
    const int length = parser.value(lengthOption).toInt();
    const int seconds = parser.value(secondsOption).toInt();
    if (window == 0 || length <= 0 || seconds <= 0 || parser.value(outOption).isEmpty()) {
        std::fprintf(stderr, "replay_recording: --window, --length, --seconds and --out expected\n");
        return 2;
    }
    try {
        auto source = std::make_unique<kv::Win32FrameSource>();
        source->setWindow(window);
        kv::ReplaySettings settings;
        settings.length = std::chrono::seconds(length);
        settings.sound = kv::ReplaySound::None;
        kv::ReplayRecorder recorder(std::move(source), settings);
        const double before = processorSeconds();
        recorder.start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const kv::ReplayClip clip = recorder.clip();
        kv::Win32FrameSource look;
        look.setWindow(window);
        const int shown = FrameCounter::read(look.next(std::chrono::seconds(1)));
        const kv::ReplayRecorder::Status status = recorder.status();
        recorder.stop();
        const double spent = processorSeconds() - before;
        if (!status.problem.isEmpty())
            throw kv::Failure(status.problem);
        kv::ClipWriter::write(clip, parser.value(outOption));
        std::printf("shown %d dropped %lld cpu %.3f\n", shown, static_cast<long long>(status.droppedFrames), spent);
        std::fflush(stdout);
        return 0;
    } catch (const kv::Failure &failure) {
        std::fprintf(stderr, "replay_recording: %s\n", failure.message().toUtf8().constData());
        return 1;
    }
}
