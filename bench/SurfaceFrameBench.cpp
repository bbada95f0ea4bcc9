// The stages of one frame of every surface of the sample data: layout, drawing the
// pixels, encoding the PNG, and the whole frame as the widget host makes it (layout
// and renderPNG, which draws and encodes band by band).

#include "bench/SurfaceFrames.h"
#include "platform/host/SurfaceName.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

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
    benchmark::RegisterBenchmark(("BM_Frame/" + name).c_str(), [kind](benchmark::State& state) {
        run(state, [&] {
            const Expected<Data> png = frames()->frame(kind);
            benchmark::DoNotOptimize(png);
            return static_cast<bool>(png);
        });
    })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
