// Time of drawing every surface with titles from 100 characters to 60 MB: the views
// built from the state, laid out with the renderer's pango measurer and painted into
// pixels (not encoded). A title's cost should follow what the surface shows of it,
// two lines at most, not its length.
//
// Each benchmark is named Surface/kind/bytes; kind is the text of the title:
//   0  Latin words with spaces (the ordinary title);
//   1  one letter repeated, with no break opportunity at all;
//   2  mixed scripts: Latin, Chinese, Arabic and emoji, with spaces.

#include "live_activity/PlaybackLiveActivity.h"
#include "platform/host/DeviceProfile.h"
#include "platform/host/Surface.h"
#include "platform/host/SurfaceName.h"
#include "platform/render/Renderer.h"
#include "widget/TovanaWidgetView.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace {

std::string repeated(std::string_view unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes) text.append(unit);
    return text;
}

const std::string& title(int kind, std::size_t bytes) {
    static std::map<std::pair<int, std::size_t>, std::string> made;
    std::string& text = made[{kind, bytes}];
    if (text.empty()) {
        switch (kind) {
            case 0:
                text = repeated("Forest radio episode ", bytes);
                break;
            case 1:
                text = repeated("a", bytes);
                break;
            default:
                text = repeated("Forest 森林之声 \u063A\u0627\u0628\u0629 \U0001F332 ", bytes);
                break;
        }
    }
    return text;
}

const Renderer& renderer() {
    static const Renderer shared;
    return shared;
}

TovanaEntry widgetEntry(const std::string& text) {
    WidgetState state;
    state.id = "ep-bench";
    state.title = text;
    state.podcast = "慢谈林间";
    state.time = "18:20 / 46:05";
    state.percent = 40;
    state.hasProgress = true;
    state.playing = true;
    state.empty = false;
    return TovanaEntry{Date::fromTimeIntervalSinceReferenceDate(0), std::move(state), nullptr};
}

ActivityViewContext<PlaybackActivityAttributes> activityContext(const std::string& text) {
    return {PlaybackActivityAttributes::ContentState(text, "慢谈林间", true, false, 754'321, 2'765'000, 1.0,
                                                     false, Date::fromTimeIntervalSinceReferenceDate(0)),
            PlaybackActivityAttributes("ep-bench")};
}

// What the host holds for a surface: the widget's entry, or the activity's records.
struct Source {
    TovanaEntry entry;
    ActivityViewContext<PlaybackActivityAttributes> activity;

    // Makes the title differ from every earlier one in its first bytes, so that each
    // frame measures it afresh instead of finding it in the measurer's cache.
    void renew(std::uint64_t frame) {
        for (std::string* title : {&entry.state.title, &activity.state.title})
            for (std::size_t i = 0; i < 6 && i < title->size(); ++i, frame /= 10)
                (*title)[i] = static_cast<char>('0' + frame % 10);
    }
};

// The views built from what the host holds and laid out, as the host does for a frame.
Expected<LaidOutSurface> layOut(SurfaceKind kind, const Source& source) {
    const SurfaceLayoutOptions options{.instant = Date::fromTimeIntervalSinceReferenceDate(10)};
    const TextMeasurer& measurer = renderer().measurer();
    switch (kind) {
        case SurfaceKind::systemSmall:
        case SurfaceKind::systemMedium:
        case SurfaceKind::systemLarge: {
            const WidgetFamily family = kind == SurfaceKind::systemSmall    ? WidgetFamily::systemSmall
                                        : kind == SurfaceKind::systemMedium ? WidgetFamily::systemMedium
                                                                            : WidgetFamily::systemLarge;
            return layoutWidget(TovanaWidgetView{source.entry}.body(), family, measurer, options);
        }
        case SurfaceKind::lockScreen:
            return layoutLockScreen(PlaybackLiveActivity().body().content(source.activity), measurer,
                                    options);
        default:
            return layoutDynamicIsland(PlaybackLiveActivity().body().dynamicIsland(source.activity), kind,
                                       measurer, options);
    }
}

bool paint(const LaidOutSurface& surface) {
    const int width = static_cast<int>(std::ceil(surface.size.width * surface.scale));
    const int height = static_cast<int>(std::ceil(surface.size.height * surface.scale));
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(target);
    cairo_scale(cr, surface.scale, surface.scale);
    renderer().draw(cr, renderSurfaceOf(surface, surface.scale), surface.trees, surface.scale);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    return drawn;
}

// A fresh title every frame: the cost of a title the host has not drawn before.
void BM_Surface(benchmark::State& state) {
    const auto kind = static_cast<SurfaceKind>(state.range(0));
    const std::string& text =
        title(static_cast<int>(state.range(1)), static_cast<std::size_t>(state.range(2)));
    Source source{widgetEntry(text), activityContext(text)};
    std::uint64_t frame = 0;
    for (auto _ : state) {
        source.renew(++frame);
        const Expected<LaidOutSurface> surface = layOut(kind, source);
        if (!surface || !paint(*surface)) {
            state.SkipWithError("the surface was not drawn");
            return;
        }
    }
    state.SetLabel(std::string(surfaceKindName(kind)));
}

void surfacesAndTitles(benchmark::internal::Benchmark* benchmark) {
    for (const SurfaceKind kind : allSurfaceKinds()) {
        // 100 bytes sets the pace; 50 KB is where the fault showed; 1 MiB is the most a
        // state file may hold, so the longest title the widget is ever given; 60 MB can
        // only be handed over in the process.
        for (const std::int64_t bytes : {100, 50'000, 1 << 20, 60'000'000}) {
            for (const int title : {0, 1, 2}) {
                if (title != 0 && bytes == 100) continue;
                benchmark->Args({static_cast<std::int64_t>(kind), title, bytes});
            }
        }
    }
}
BENCHMARK(BM_Surface)->Apply(surfacesAndTitles)->Unit(benchmark::kMillisecond);

}  // namespace
