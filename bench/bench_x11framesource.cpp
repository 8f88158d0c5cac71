// One picture of a drawn window through the replay clip's X11 source (the server's report that
// the window was drawn, the read through shared memory, the copy into a picture and the check
// that it changed) against the bare read of the same window's pixels over the connection
// (GetImage), in the same run. The window is 1280x720 unless KV_BENCH_SIZE says WxH. Run it on
// an X server:
//   tests/x11-session.sh build/bench/bench_x11framesource --benchmark_repetitions=5
#include "replay/X11FrameSource.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

std::map<std::string, double> seconds;
xcb_connection_t *game = nullptr;
xcb_window_t window = XCB_NONE;
xcb_gcontext_t pen = XCB_NONE;
int width = 1280;
int height = 720;
// Never the same colour twice in a run, so that every drawing changes the picture.
std::uint32_t colour = 0;

// The game draws: one point in a colour of its own, so that each picture differs.
void draw()
{
    ++colour;
    xcb_change_gc(game, pen, XCB_GC_FOREGROUND, &colour);
    const xcb_point_t point{0, 0};
    xcb_poly_point(game, XCB_COORD_MODE_ORIGIN, window, pen, 1, &point);
    xcb_flush(game);
}

void BM_BareRead(benchmark::State &state)
{
    xcb_connection_t *reader = xcb_connect(nullptr, nullptr);
    for (auto _ : state) {
        draw();
        auto *image = xcb_get_image_reply(
            reader,
            xcb_get_image(reader, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, std::uint16_t(width), std::uint16_t(height), ~0u),
            nullptr);
        if (!image)
            state.SkipWithError("the window could not be read");
        std::free(image);
    }
    xcb_disconnect(reader);
}

void BM_SourcePicture(benchmark::State &state)
{
    kv::X11FrameSource source;
    source.setWindow(window);
    source.next(std::chrono::seconds(5));
    for (auto _ : state) {
        draw();
        if (source.next(std::chrono::seconds(5)).isNull())
            state.SkipWithError("no picture from the source");
    }
}

BENCHMARK(BM_BareRead)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourcePicture)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (const char *size = std::getenv("KV_BENCH_SIZE"))
        std::sscanf(size, "%dx%d", &width, &height);
    game = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(game)) {
        std::fprintf(stderr, "bench_x11framesource: needs an X server (tests/x11-session.sh)\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(game)).data;
    window = xcb_generate_id(game);
    const std::uint32_t values[] = {screen->white_pixel, 1};
    xcb_create_window(game, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, std::uint16_t(width),
                      std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(game, window);
    pen = xcb_generate_id(game);
    xcb_create_gc(game, pen, window, 0, nullptr);
    std::free(xcb_get_input_focus_reply(game, xcb_get_input_focus(game), nullptr));

    MedianReporter reporter([](const benchmark::BenchmarkReporter::Run &run) {
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double bare = seconds["BM_BareRead"];
    const double source = seconds["BM_SourcePicture"];
    if (bare > 0 && source > 0)
        std::printf("\nA picture of a %dx%d window: through the source %.2f ms; bare read %.2f ms; ratio %.2fx\n",
                    width, height, source, bare, source / bare);
    xcb_disconnect(game);
    return 0;
}
