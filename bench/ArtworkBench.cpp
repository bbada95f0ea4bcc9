#include "bench/ArtworkFixture.h"
#include "platform/uikit/UIImage.h"

#include <benchmark/benchmark.h>

namespace {

const Data& artwork() {
    static const Data jpeg = ArtworkFixture::makeJpeg();
    return jpeg;
}

// Checking the stream when the provider makes the image: a full entropy decode at 1/8 scale.
void BM_ArtworkFromData(benchmark::State& state) {
    const Data& jpeg = artwork();
    for (auto _ : state) benchmark::DoNotOptimize(UIImage::fromData(jpeg));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(jpeg.size()));
}
BENCHMARK(BM_ArtworkFromData)->Unit(benchmark::kMillisecond);

// The road of one large-widget frame's artwork: make the image, then decode it at the
// size it is drawn. A fresh image each time, so the decode is never a cache hit.
void BM_ArtworkForLargeWidget(benchmark::State& state) {
    const Data& jpeg = artwork();
    for (auto _ : state) {
        const auto image = UIImage::fromData(jpeg);
        benchmark::DoNotOptimize(
            image->decoded(ArtworkFixture::largeWidgetWidth, ArtworkFixture::largeWidgetHeight));
    }
}
BENCHMARK(BM_ArtworkForLargeWidget)->Unit(benchmark::kMillisecond);

// What a decoder that ignored the drawn size would pay.
void BM_ArtworkFullSize(benchmark::State& state) {
    for (auto _ : state) {
        const auto fresh = UIImage::fromData(artwork());
        benchmark::DoNotOptimize(fresh->decoded());
    }
}
BENCHMARK(BM_ArtworkFullSize)->Unit(benchmark::kMillisecond);

// A second render of the same entry.
void BM_ArtworkCachedDecode(benchmark::State& state) {
    const auto image = UIImage::fromData(artwork());
    image->decoded(ArtworkFixture::largeWidgetWidth, ArtworkFixture::largeWidgetHeight);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            image->decoded(ArtworkFixture::largeWidgetWidth, ArtworkFixture::largeWidgetHeight));
}
BENCHMARK(BM_ArtworkCachedDecode);

}  // namespace
