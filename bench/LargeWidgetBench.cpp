// Time of one large widget frame end to end from a 4000 × 4000 JPEG artwork: a new
// timeline (reading the files and making the image), the views, layout and PNG.

#include "bench/ArtworkFixture.h"
#include "bench/LargeWidgetFrame.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include "examples/tools/ArtworkPainter.h"
#include "platform/uikit/UIImage.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// The container, written once for the whole run and removed at exit.
class Container {
public:
    Container() {
        char pattern[] = "/tmp/large-widget-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) m_folder = pattern;
        m_prepared =
            !m_folder.empty() && LargeWidgetFrame::prepareContainer(m_folder, ArtworkFixture::makeJpeg());
    }
    ~Container() {
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    bool prepared() const { return m_prepared; }

private:
    std::string m_folder;
    bool m_prepared = false;
};

const Container& container() {
    static const Container container;
    return container;
}

// The extension started once, and its first frame drawn, which loads the fonts: the
// benchmarks are of the frames that follow.
const LargeWidgetFrame* startedFrame(benchmark::State& state) {
    if (!container().prepared()) {
        state.SkipWithError("cannot write the container");
        return nullptr;
    }
    static const Expected<LargeWidgetFrame> frame = [] {
        Expected<LargeWidgetFrame> started = LargeWidgetFrame::start();
        if (started) benchmark::DoNotOptimize(started->draw());
        return started;
    }();
    if (!frame) {
        state.SkipWithError(frame.error().message.c_str());
        return nullptr;
    }
    return &*frame;
}

// The whole frame: what one redraw of the widget costs the host.
void BM_LargeWidgetFrameFrom4000Jpeg(benchmark::State& state) {
    const LargeWidgetFrame* frame = startedFrame(state);
    if (!frame) return;
    for (auto _ : state) {
        const Expected<Data> png = frame->draw();
        if (!png) {
            state.SkipWithError(png.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(png->bytes());
    }
}
BENCHMARK(BM_LargeWidgetFrameFrom4000Jpeg)->Unit(benchmark::kMillisecond);

// Its stages. A new timeline reads both files and checks the whole JPEG stream, then
// layout measures the texts (from the measurer's cache after the first frame).
void BM_LargeWidgetTimelineAndLayout(benchmark::State& state) {
    const LargeWidgetFrame* frame = startedFrame(state);
    if (!frame) return;
    for (auto _ : state) benchmark::DoNotOptimize(frame->layOut());
}
BENCHMARK(BM_LargeWidgetTimelineAndLayout)->Unit(benchmark::kMillisecond);

// Painting a fresh entry's surface: the artwork decoded at its drawn size, and everything
// composited, without encoding.
void BM_LargeWidgetPaintWithDecode(benchmark::State& state) {
    const LargeWidgetFrame* frame = startedFrame(state);
    if (!frame) return;
    for (auto _ : state) {
        state.PauseTiming();
        const Expected<LaidOutSurface> surface = frame->layOut();
        state.ResumeTiming();
        if (!surface || !frame->paint(*surface)) {
            state.SkipWithError("the frame did not paint");
            return;
        }
    }
}
BENCHMARK(BM_LargeWidgetPaintWithDecode)->Unit(benchmark::kMillisecond);

// Painting the same surface again: the artwork comes from the image's kept decode.
void BM_LargeWidgetPaintOnly(benchmark::State& state) {
    const LargeWidgetFrame* frame = startedFrame(state);
    if (!frame) return;
    const Expected<LaidOutSurface> surface = frame->layOut();
    if (!surface || !frame->paint(*surface)) {
        state.SkipWithError("the frame did not paint");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(frame->paint(*surface));
}
BENCHMARK(BM_LargeWidgetPaintOnly)->Unit(benchmark::kMillisecond);

// A large frame of an entry whose cover is big, after its first frame: each frame takes
// a new timeline, as a reload does, so the files are read again; an unchanged cover is
// not checked or decoded again. The first frame (check and decode at the drawn size) is
// the counter first_frame_ms.
void BM_LargeFrameWithCover(benchmark::State& state, const char* format, int side) {
    char pattern[] = "/tmp/large-cover-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return state.SkipWithError("cannot make a folder");
    const std::string folder = pattern;
    const Bitmap bitmap =
        ArtworkPainter({.width = side, .height = side, .seed = 0, .grain = ArtworkFixture::grain}).paint();
    const Expected<Data> cover =
        std::string(format) == "png" ? UIImage::pngData(bitmap) : UIImage::jpegData(bitmap, 0.86);
    const Expected<LargeWidgetFrame> frame = LargeWidgetFrame::start();
    if (!cover || !frame || !LargeWidgetFrame::prepareContainer(folder, *cover))
        return state.SkipWithError("cannot prepare the cover");
    const auto started = std::chrono::steady_clock::now();
    if (!frame->draw()) return state.SkipWithError("the first frame failed");
    state.counters["first_frame_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    for (auto _ : state) {
        const Expected<Data> png = frame->draw();
        if (!png) return state.SkipWithError(png.error().message.c_str());
        benchmark::DoNotOptimize(png->bytes());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK_CAPTURE(BM_LargeFrameWithCover, jpeg3000, "jpeg", 3000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LargeFrameWithCover, png4000, "png", 4000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
