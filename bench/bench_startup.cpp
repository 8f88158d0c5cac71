// Start-up: from exec to the start window mapped on an X server, for the program against a bare
// Qt window linked with the same libraries (bench_bare_window), against the same window with
// one label and one edit field (bench_text_window), and against that window linked with Qt
// Widgets alone (bench_plain_text_window), each started afresh for every repetition, the
// repetitions of all of them interleaved in random order; then, with each window idle for a
// moment, the memory it holds (resident set). Printed at the end: the medians and the ratios.
// Beside the windows with the program's libraries only the program's own start-up work makes the
// difference; beside the plain one, the libraries it loads at start count too.
//
// The harness starts its own Xvfb, watches the root window for the first MapNotify after each
// launch, and kills each program as soon as its window is mapped; Xvfb ends with the harness.
#include "MedianReporter.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int defaultRepetitions = 21;
constexpr auto mapTimeout = std::chrono::seconds(20);
// What a program does just after its first window is mapped (the first paint, a timer) is over by
// then; no window of these has anything to do later.
constexpr auto settle = std::chrono::milliseconds(500);

// Starts `argv` with the given extra environment, its output discarded, `keepFd` left open.
// The child dies with the harness, so no program outlives an interrupted run.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv,
            int keepFd = -1)
{
    std::vector<std::string> envStrings;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string &extra : extraEnv)
            replaced = replaced || entry.compare(0, extra.find('=') + 1, extra, 0,
                                                 extra.find('=') + 1) == 0;
        if (!replaced)
            envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> env;
    for (std::string &s : envStrings)
        env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char *> cargs;
    for (std::string &s : args)
        cargs.push_back(s.data());
    cargs.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keepFd)
            close(fd);
    }
    execve(cargs[0], cargs.data(), env.data());
    _exit(127);
}

void endProcess(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                       "-screen", "0", "1280x1024x24"},
                      {}, fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        m_display = ":" + number;
        m_connection = xcb_connect(m_display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            throw std::runtime_error("cannot connect to Xvfb " + m_display);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }

    ~XServer()
    {
        xcb_disconnect(m_connection);
        endProcess(m_pid);
    }

    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    const std::string &display() const { return m_display; }

    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // The next event of the given type on the root's children, or nothing at the deadline.
    std::optional<xcb_window_t> waitFor(uint8_t type, Clock::time_point deadline)
    {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const uint8_t got = event->response_type & 0x7f;
                std::optional<xcb_window_t> window;
                if (got == type && type == XCB_MAP_NOTIFY)
                    window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                else if (got == type && type == XCB_DESTROY_NOTIFY)
                    window = reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window;
                std::free(event);
                if (window)
                    return window;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(m_connection))
                return std::nullopt;
            pollfd watch{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&watch, 1, static_cast<int>(left.count()));
        }
    }

    std::string windowName(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY,
                             0, 256),
            nullptr);
        if (reply == nullptr)
            return {};
        std::string name(static_cast<const char *>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return name;
    }

private:
    pid_t m_pid = -1;
    std::string m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};

XServer *server = nullptr;
std::string workDir;
std::map<std::string, double> seconds;
std::map<std::string, double> mebibytes;

struct Launch {
    double seconds = 0;
    std::string windowName;
    double residentMiB = 0;
};

// VmRSS of /proc/<pid>/status, in MiB; 0 when it cannot be read.
double residentMiB(pid_t pid)
{
    std::FILE *status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (status == nullptr)
        return 0;
    double kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kib = std::strtod(line + 6, nullptr);
            break;
        }
    }
    std::fclose(status);
    return kib / 1024;
}

// One start of `program`: the time from just before exec to its first window mapped, after which
// the program is killed and its windows are gone before the next start.
std::optional<Launch> launch(const std::string &program)
{
    server->drain();
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn({program}, {"DISPLAY=" + server->display(), "QT_QPA_PLATFORM=xcb",
                                        "PWD=" + workDir});
    const std::optional<xcb_window_t> window =
        server->waitFor(XCB_MAP_NOTIFY, start + mapTimeout);
    const Clock::time_point mapped = Clock::now();
    std::optional<Launch> result;
    if (window) {
        result = Launch{std::chrono::duration<double>(mapped - start).count(),
                        server->windowName(*window)};
        std::this_thread::sleep_for(settle);
        result->residentMiB = residentMiB(pid);
    }
    endProcess(pid);
    if (window)
        server->waitFor(XCB_DESTROY_NOTIFY, Clock::now() + std::chrono::seconds(2));
    return result;
}

void startUp(benchmark::State &state, const std::string &program)
{
    for (auto _ : state) {
        const std::optional<Launch> run = launch(program);
        if (!run) {
            state.SkipWithError("the window was not mapped in time");
            break;
        }
        state.SetIterationTime(run->seconds);
        state.counters["idle_MiB"] = run->residentMiB;
    }
}

// Another build of any of them can be measured in its place (KV_BENCH_PROGRAM,
// KV_BENCH_BARE_WINDOW, KV_BENCH_TEXT_WINDOW). KV_BENCH_EARLIER names an earlier build of the
// program to measure beside this one in the same run, so that a change is judged by a ratio and
// not by two runs on a machine whose speed varies.
std::string programPath(const char *variable, const char *built)
{
    const char *other = std::getenv(variable);
    return other != nullptr && *other != '\0' ? other : built;
}

const std::string program = programPath("KV_BENCH_PROGRAM", KV_PROGRAM);
const std::string bareWindow = programPath("KV_BENCH_BARE_WINDOW", KV_BARE_WINDOW);
const std::string textWindow = programPath("KV_BENCH_TEXT_WINDOW", KV_TEXT_WINDOW);
const std::string plainTextWindow = programPath("KV_BENCH_PLAIN_TEXT_WINDOW", KV_PLAIN_TEXT_WINDOW);
const std::string earlier = programPath("KV_BENCH_EARLIER", "");

void BM_Kvetchpad(benchmark::State &state)
{
    startUp(state, program);
}

void BM_BareWindow(benchmark::State &state)
{
    startUp(state, bareWindow);
}

void BM_TextWindow(benchmark::State &state)
{
    startUp(state, textWindow);
}

void configure(benchmark::internal::Benchmark *bench)
{
    bench->Iterations(1)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void BM_PlainTextWindow(benchmark::State &state)
{
    startUp(state, plainTextWindow);
}

BENCHMARK(BM_Kvetchpad)->Apply(configure);
BENCHMARK(BM_BareWindow)->Apply(configure);
BENCHMARK(BM_TextWindow)->Apply(configure);
BENCHMARK(BM_PlainTextWindow)->Apply(configure);

} // namespace

int main(int argc, char **argv)
{
    // The programs take turns, so a load that comes and goes hits them all alike.
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=" + std::to_string(defaultRepetitions);
    args.insert(args.begin() + 1, {interleave.data(), repetitions.data()});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (!earlier.empty())
        benchmark::RegisterBenchmark("BM_EarlierKvetchpad",
                                     [](benchmark::State &state) { startUp(state, earlier); })
            ->Apply(configure);
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    char dirTemplate[] = "/tmp/kv-bench-startup-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr || chdir(dirTemplate) != 0)
        return 1;
    workDir = dirTemplate;

    int status = 0;
    try {
        XServer x;
        server = &x;
        // A first start fills the caches (files, fonts) that every later start finds filled.
        for (const std::string &path : {program, bareWindow, textWindow, plainTextWindow, earlier}) {
            if (path.empty())
                continue;
            const std::optional<Launch> warm = launch(path);
            std::printf("warm-up: %s mapped \"%s\"\n", path.c_str(),
                        warm ? warm->windowName.c_str() : "(nothing)");
        }
        MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (const auto counter = run.counters.find("idle_MiB"); counter != run.counters.end())
                mebibytes[run.run_name.function_name] = counter->second.value;
        });
        benchmark::RunSpecifiedBenchmarks(&reporter);
        server = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    rmdir(workDir.c_str());

    const double measured = seconds["BM_Kvetchpad"];
    const double bare = seconds["BM_BareWindow"];
    const double text = seconds["BM_TextWindow"];
    if (measured > 0 && bare > 0 && text > 0)
        std::printf("\nStart-up to the window mapped, medians: kvetchpad %.1f ms; bare Qt window "
                    "%.1f ms; ratio %.2fx\nA Qt window with one label and one edit field %.1f ms; "
                    "ratio to the bare window %.2fx\n",
                    measured, bare, measured / bare, text, text / bare);
    const double plain = seconds["BM_PlainTextWindow"];
    if (measured > 0 && text > 0 && plain > 0)
        std::printf("kvetchpad / the window with text %.2fx; the window with text in plain Qt %.1f ms, "
                    "kvetchpad / that one %.2fx\n",
                    measured / text, plain, measured / plain);
    const double memory = mebibytes["BM_Kvetchpad"];
    const double textMemory = mebibytes["BM_TextWindow"];
    const double plainMemory = mebibytes["BM_PlainTextWindow"];
    if (memory > 0 && textMemory > 0 && plainMemory > 0)
        std::printf("Memory when idle, medians: kvetchpad %.1f MiB; the window with text %.1f MiB, "
                    "kvetchpad / that one %.2fx; in plain Qt %.1f MiB, kvetchpad / that one %.2fx\n",
                    memory, textMemory, memory / textMemory, plainMemory, memory / plainMemory);
    const double before = seconds["BM_EarlierKvetchpad"];
    if (measured > 0 && before > 0)
        std::printf("The earlier build %.1f ms; this build / the earlier one %.2fx\n", before,
                    measured / before);
    const double earlierMemory = mebibytes["BM_EarlierKvetchpad"];
    if (memory > 0 && earlierMemory > 0)
        std::printf("The earlier build %.1f MiB when idle; this build / the earlier one %.2fx\n",
                    earlierMemory, memory / earlierMemory);
    return status;
}
