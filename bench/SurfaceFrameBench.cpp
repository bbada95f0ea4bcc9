// The stages of one frame of every surface of the sample data: layout, drawing the
// pixels, encoding the PNG, and the whole frame as the widget host makes it (layout
// and renderPNG, which draws and encodes band by band). Whole frames and ticks report
// CPU time over all the process's threads beside wall time, since the band workers
// share the encoding.

#include "apps/common/Allocator.h"
#include "apps/common/PerformanceSwitches.h"
#include "bench/SurfaceFrames.h"
#include "platform/host/SurfaceName.h"
#include "platform/render/BandWorkers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef TOVANA_EXAMPLES_DIR
#define TOVANA_EXAMPLES_DIR "examples"
#endif

namespace {

SurfaceFrames* frames() {
    static Expected<std::unique_ptr<SurfaceFrames>> started = SurfaceFrames::start(TOVANA_EXAMPLES_DIR);
    return started ? started->get() : nullptr;
}

template <class Step>
void run(benchmark::State& state, Step step) {
    if (!frames()) {
        state.SkipWithError("the sample surfaces did not start");
        return;
    }
    for (auto _ : state)
        if (!step()) {
            state.SkipWithError("the step failed");
            return;
        }
}

void registerSurface(SurfaceKind kind) {
    const std::string name(surfaceShortName(kind));
    benchmark::RegisterBenchmark(("BM_Layout/" + name).c_str(), [kind](benchmark::State& state) {
        run(state, [&] {
            const auto surface = frames()->layOut(kind);
            benchmark::DoNotOptimize(surface);
            return static_cast<bool>(surface);
        });
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Draw/" + name).c_str(), [kind](benchmark::State& state) {
        if (!frames()) return state.SkipWithError("the sample surfaces did not start");
        const auto surface = frames()->layOut(kind);
        if (!surface) return state.SkipWithError(surface.error().message.c_str());
        run(state, [&] { return static_cast<bool>(frames()->paint(*surface)); });
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Encode/" + name).c_str(), [kind](benchmark::State& state) {
        if (!frames()) return state.SkipWithError("the sample surfaces did not start");
        const auto surface = frames()->layOut(kind);
        if (!surface || !frames()->paint(*surface)) return state.SkipWithError("cannot draw the surface");
        std::size_t bytes = 0;
        run(state, [&] {
            const Expected<Data> png = frames()->encode();
            if (png) bytes = png->size();
            return static_cast<bool>(png);
        });
        state.counters["png_bytes"] = double(bytes);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Frame/" + name).c_str(),
                                 [kind](benchmark::State& state) {
                                     run(state, [&] {
                                         const Expected<Data> png = frames()->frame(kind);
                                         benchmark::DoNotOptimize(png);
                                         return static_cast<bool>(png);
                                     });
                                 })
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}

// The instant of a tick: a second on from the last, within the first ten minutes of the
// sample activity, which then starts over. The sample episode ends about 33 minutes in,
// after which nothing moves, so a run of many ticks would otherwise measure frames that
// change nothing.
Date tickInstant(int tick) {
    return frames()->instant().addingTimeInterval(1 + tick % 600);
}

// One second of the clock with the sample activity running: every surface that moves
// with it drawn again, as the host does each second. At 1 Hz, the time of one tick in
// milliseconds is a tenth of the percent of one core the ticks take.
void BM_ClockTick(benchmark::State& state) {
    if (!frames()) return state.SkipWithError("the sample surfaces did not start");
    int drawn = 0, second = 0;
    for (auto _ : state) {
        const Date instant = tickInstant(second++);
        const Expected<int> ticked = frames()->tick(instant);
        if (!ticked) return state.SkipWithError(ticked.error().message.c_str());
        drawn = *ticked;
    }
    state.counters["surfaces"] = drawn;
}
BENCHMARK(BM_ClockTick)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The lock screen one second on, as the host draws it every second while an activity
// plays: its layout, the drawing of the rows the bar and the time texts reach, and the
// encoding of what changed since the last frame.
void BM_LockScreenTick(benchmark::State& state) {
    if (!frames()) return state.SkipWithError("the sample surfaces did not start");
    int second = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Expected<Data> png = frames()->tick(SurfaceKind::lockScreen, tickInstant(second++));
        if (!png) return state.SkipWithError(png.error().message.c_str());
        bytes = png->size();
    }
    state.counters["png_bytes"] = double(bytes);
    // The rows the last tick drew again, of all the frame's, and the bands they lie in.
    const FrameHistory& history = frames()->history(SurfaceKind::lockScreen);
    state.counters["drawn_rows"] = history.drawnRows();
    state.counters["rows"] = history.rows();
    state.counters["drawn_bands"] = history.drawnBands();
    state.counters["bands"] = history.bands();
}
BENCHMARK(BM_LockScreenTick)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The medium widget's frame against the length of its title, in bytes of a Latin and
// Chinese mix.
void BM_MediumFrameWithTitle(benchmark::State& state) {
    if (!frames()) return state.SkipWithError("the sample surfaces did not start");
    const std::string unit = "在城市边缘种一片森林 Forest ";  // 39 bytes
    std::string title;
    while (title.size() + unit.size() <= std::size_t(state.range(0))) title += unit;
    title.append(std::size_t(state.range(0)) - title.size(), 'x');
    for (auto _ : state) {
        const Expected<Data> png = frames()->mediumWithTitle(title);
        if (!png) return state.SkipWithError(png.error().message.c_str());
    }
    state.counters["title_bytes"] = double(title.size());
}

}  // namespace

int main(int argc, char** argv) {
    // The allocator as the programs set it up; TOVANA_BENCH_GLIBC_MALLOC=1 keeps glibc's
    // defaults, to compare.
    if (!std::getenv("TOVANA_BENCH_GLIBC_MALLOC")) configureAllocator();
    // TOVANA_BAND_WORKERS=off encodes every frame on its own thread, to compare.
    if (switchedOff(bandWorkersSwitch)) BandWorkers::setSharedEnabled(false);
    benchmark::Initialize(&argc, argv);
    if (!frames()) {
        std::fprintf(stderr, "surface_frame_bench: the sample surfaces did not start\n");
        return 1;
    }
    // The first frame of each surface loads the fonts and fills the measurer's cache;
    // the benchmarks are of the frames that follow.
    for (SurfaceKind kind : frames()->kinds()) {
        (void)frames()->frame(kind);
        registerSurface(kind);
    }
    // Title lengths from a word to 60 MB; the longest only with --long-titles, since
    // building 60 MB titles and copying them through the views takes seconds.
    bool longTitles = false;
    for (int i = 1; i < argc; ++i) longTitles = longTitles || std::string(argv[i]) == "--long-titles";
    std::vector<std::int64_t> lengths = {10, 1000, 100000};
    if (longTitles) lengths.insert(lengths.end(), {1000000, 60000000});
    auto* titles = benchmark::RegisterBenchmark("BM_MediumFrameWithTitle", BM_MediumFrameWithTitle);
    for (std::int64_t length : lengths) titles->Arg(length);
    titles->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
