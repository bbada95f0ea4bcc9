/*
 * Builds the lock-screen card as a tree of views from one content state. body() picks a palette
 * from the state's dark flag and passes it down to small builders for the tile, the titles and the
 * buttons, so no builder chooses colours by itself. A tap changes nothing here: each button
 * carries an intent, and the card shows a new look only when it is built from a new state.
 */
#include "live_activity/LockScreenView.h"

#include "intents/TovanaLiveActivityControlIntent.h"
#include "live_activity/ProgressRow.h"

namespace {

using ContentState = PlaybackActivityAttributes::ContentState;

// Every playback button goes through here, so they share the intent type and the plain style,
// which leaves the label's own colours and disc as drawn.
View controlButton(WidgetCommand command, View label) {
    return Button(TovanaLiveActivityControlIntent(command), std::move(label)).buttonStyle(ButtonStyle::plain);
}

View sideButton(WidgetCommand command, const char* symbol, const Palette& palette) {
    return controlButton(command, Image::systemName(symbol)
                                      .font(Font::system(15, Font::Weight::semibold))
                                      .foregroundStyle(palette.text)
                                      .frame({.width = 28, .height = 28}));
}

// The command is toggle in both states; only the glyph follows the state and shows what a tap
// would do, so a playing item gets the pause symbol. The frame comes before the background so that
// the disc fills 30 × 30 and not just the glyph's bounds.
View playPauseButton(const ContentState& state, const Palette& palette) {
    return controlButton(WidgetCommand::toggle,
                         Image::systemName(state.playing ? "pause.fill" : "play.fill")
                             .font(Font::system(15, Font::Weight::semibold))
                             .foregroundStyle(palette.onAccent)
                             .frame({.width = 30, .height = 30})
                             .background(Circle().fill(palette.accent), Alignment::center));
}

// One line each, so a long title is cut short and can't make the card taller.
View titles(const ContentState& state, const Palette& palette) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                  {
                      Text(state.title)
                          .font(Font::system(15, Font::Weight::semibold))
                          .foregroundStyle(palette.text)
                          .lineLimit(1),
                      Text(state.podcast).font(Font::system(11)).foregroundStyle(palette.sub).lineLimit(1),
                  });
}

}  // namespace

const char* itemSymbolName(bool live) {
    return live ? "dot.radiowaves.left.and.right" : "waveform";
}

// The square comes first in the stack and so lies beneath the symbol. It has no size of its own
// and fills the 44 × 44 frame set on the whole stack.
View iconTile(const ContentState& state, const Palette& palette) {
    return ZStack(Alignment::center,
                  {
                      RoundedRectangle(8, RoundedCornerStyle::continuous)
                          .fill(palette.accent.opacity(state.dark ? 0.22 : 0.16)),
                      Image::systemName(itemSymbolName(state.live))
                          .font(Font::system(18, Font::Weight::semibold))
                          .foregroundStyle(palette.accent),
                  })
        .frame({.width = 44, .height = 44});
}

// The colour is set on the row and reaches both symbol and text. The trailing spacer takes the
// spare width and keeps them at the leading edge.
View liveRow(const Palette& palette) {
    return HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                  {
                      Image::systemName("dot.radiowaves.left.and.right")
                          .font(Font::system(11, Font::Weight::semibold)),
                      Text(LocalizedStringKey{"直播"}, "直播流没有时间轴")
                          .font(Font::system(11, Font::Weight::medium)),
                      Spacer(),
                  })
        .foregroundStyle(palette.accent);
}

View LockScreenView::body() const {
    const Palette palette(state.dark);
    // Live is tested first, so a live item never shows progress even if it has a duration. An item
    // that isn't live and has a duration of 0 or less leaves this empty, and the card is the top
    // row alone.
    OptionalView secondRow;
    if (state.live)
        secondRow = liveRow(palette);
    else if (state.durationMs >= 1)
        secondRow = ProgressRow{.state = state, .palette = Palette(state.dark), .compact = false}.body();
    // The fixed parts of the top row need 226 points: 28 of padding, 44 for the tile, 86 for the
    // buttons, five gaps of 12 and a spacer of at least 8. The titles get what is left.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 10},
                  {
                      HStack({.alignment = VerticalAlignment::center, .spacing = 12},
                             {
                                 iconTile(state, palette),
                                 titles(state, palette),
                                 Spacer(8),
                                 sideButton(WidgetCommand::previous, "backward.fill", palette),
                                 playPauseButton(state, palette),
                                 sideButton(WidgetCommand::next, "forward.fill", palette),
                             }),
                      secondRow,
                  })
        .padding(14);
}
