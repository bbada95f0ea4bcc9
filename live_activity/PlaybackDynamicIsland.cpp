#include "live_activity/PlaybackDynamicIsland.h"

#include "intents/TovanaLiveActivityControlIntent.h"
#include "live_activity/LockScreenView.h"
#include "live_activity/Palette.h"
#include "live_activity/PlaybackClock.h"
#include "live_activity/ProgressRow.h"
#include "shared/WidgetShared.h"

#include <memory>

namespace {

using Context = ActivityViewContext<PlaybackActivityAttributes>;
using Position = DynamicIslandExpandedRegionPosition;

// The glyph shows what a tap will do, so a playing state gets pause.fill. The intent carries
// toggle in both cases, so the command does not depend on the state that was drawn.
View playPauseButton(const ContentState& state, const Palette& palette) {
    return Button(TovanaLiveActivityControlIntent(WidgetCommand::toggle),
                  Image::systemName(state.playing ? "pause.fill" : "play.fill")
                      .font(Font::system(17, Font::Weight::semibold))
                      .foregroundStyle(palette.onAccent)
                      .frame({.width = 34, .height = 34})
                      .background(Circle().fill(palette.accent), Alignment::center))
        .buttonStyle(ButtonStyle::plain);
}

// The island is black in either scheme, so its titles take the dark scheme's text
// colours, which read on black, whatever the state's scheme.
View titles(const ContentState& state) {
    const Palette onIsland(true);
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                  {
                      Text(state.title)
                          .font(Font::system(14, Font::Weight::semibold))
                          .foregroundStyle(onIsland.text)
                          .lineLimit(1),
                      Text(state.podcast).font(Font::system(11)).foregroundStyle(onIsland.sub).lineLimit(1),
                  })
        .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading})
        .padding(Edge::leading, 4);
}

// A live stream has no timeline; a state without a length has nothing to show here.
View bottomRegion(const ContentState& state, const Palette& palette) {
    // Tested before the length, so a live state that also carries a durationMs of 60000 still gets
    // the live row.
    if (state.live) return liveRow(palette);
    if (state.durationMs >= 1) return ProgressRow{.state = state, .palette = palette, .compact = true}.body();
    return EmptyView();
}

DynamicIslandExpandedContent expanded(const Context& context, const Palette& palette) {
    const ContentState& state = context.state;
    return {
        DynamicIslandExpandedRegion(Position::leading, 0, iconTile(state, palette).padding(Edge::leading, 2)),
        DynamicIslandExpandedRegion(Position::trailing, 0, playPauseButton(state, palette)),
        DynamicIslandExpandedRegion(Position::center, 0, titles(state)),
        DynamicIslandExpandedRegion(Position::bottom, 0, bottomRegion(state, palette)),
    };
}

// The symbol depends on live alone; pausing changes only the trailing side.
View compactLeading(const Context& context, const Palette& palette) {
    return Image::systemName(itemSymbolName(context.state.live))
        .font(Font::system(14, Font::Weight::semibold))
        .foregroundStyle(palette.accent)
        .padding(Edge::leading, 2);
}

// The ring runs down with the wall clock only while there is a length to run down;
// otherwise the glyph says whether the item plays.
View compactTrailing(const Context& context, const Palette& palette) {
    const ContentState& state = context.state;
    // With positionMs 600000, durationMs 1800000 and rate 1, the ring's range runs from 600 s
    // before the anchor to 1200 s after it, so two thirds of the ring are left at the anchor.
    if (state.playing && !state.live && state.durationMs >= 1) {
        return ProgressView(ProgressTimer{.timerInterval = ringInterval(state), .countsDown = true})
            .progressViewStyle(ProgressViewStyle::circular)
            .tint(palette.accent)
            .frame({.width = 18, .height = 18});
    }
    // Reached when paused, live or without a length, so a live stream that plays shows pause.fill
    // here.
    return Image::systemName(state.playing ? "pause.fill" : "play.fill")
        .font(Font::system(13, Font::Weight::bold))
        .foregroundStyle(palette.accent);
}

View minimal(const Context& context, const Palette& palette) {
    return Image::systemName(context.state.playing ? "waveform" : "play.fill")
        .font(Font::system(13, Font::Weight::semibold))
        .foregroundStyle(palette.accent);
}

}  // namespace

DynamicIsland playbackDynamicIsland(const Context& context) {
    const Palette palette(context.state.dark);
    // The presentations share one copy of the context, so the system may call them
    // after this build has returned; sharing it keeps a long title from being copied
    // with every copy of every builder.
    const auto kept = std::make_shared<const Context>(context);
    // Each builder holds its own reference to the shared copy, which is freed with the last of
    // them. Capturing the context parameter by reference instead would tie the builders to the
    // caller's object.
    return DynamicIsland([kept, palette] { return expanded(*kept, palette); },
                         [kept, palette] { return compactLeading(*kept, palette); },
                         [kept, palette] { return compactTrailing(*kept, palette); },
                         [kept, palette] { return minimal(*kept, palette); })
        .widgetURL(WidgetShared::playerURL(context.attributes.episodeId))
        .keylineTint(palette.accent);
}
