/*
 * Arranges the shared blocks and controls into one column per widget size, each wrapped by
 * layoutFrame. The rows that come and go follow separate tests: `empty` removes the buttons,
 * `hasProgress` admits the bar, and the time text depends only on its own string. The entry passes
 * by reference through the helpers, except into the bar, whose width is known only at layout.
 */
#include "widget/WidgetLayouts.h"

#include "widget/WidgetBlocks.h"
#include "widget/WidgetControls.h"
#include "widget/WidgetPalette.h"

#include <memory>

namespace {

View layoutFrame(ViewList rows, double outerPadding) {
    // With spacing 0, an optional row must carry its gap inside its own `when`, so that a missing
    // row leaves no gap behind.
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 0}, std::move(rows))
        .padding(outerPadding);
}

View podcastLine(const TovanaEntry& entry, double fontSize) {
    const WidgetPalette palette(entry.state.dark);
    return Text(entry.state.podcast).font(Font::system(fontSize)).foregroundStyle(palette.sub).lineLimit(1);
}

// Every layout gives the bar's reader a height of 3; the reader takes the full width.
View progressRow(const TovanaEntry& entry) {
    // The reader and its copies share one copy of the entry (a title can be long).
    const auto kept = std::make_shared<const TovanaEntry>(entry);
    // The closure can run after this call has returned, so it owns the entry instead of referring
    // to the caller's. On a bar 130 wide at 28 percent the fill is 36.4.
    return GeometryReader([kept](const GeometryProxy& geometry) { return progressBar(*kept, geometry); })
        .frame(FrameSize{.height = 3});
}

// Only the empty string hides the time text; a blank is shown.
OptionalView timeRow(const TovanaEntry& entry) {
    const WidgetPalette palette(entry.state.dark);
    return when(!entry.state.time.empty(), [&] {
        return Text(entry.state.time)
            .font(Font::system(10))
            .foregroundStyle(palette.sub)
            .lineLimit(1)
            .padding(Edge::top, 4);
    });
}

}  // namespace

// The spacer takes the free height and so holds bar and time at the bottom. The only button is the
// disc inside the artwork stack.
View smallLayout(const TovanaEntry& entry) {
    const WidgetState& state = entry.state;
    return layoutFrame(
        {
            ZStack(Alignment::bottomTrailing, smallArtworkStack(entry)),
            titleBlock(entry, 2, 13).padding(Edge::top, 8),
            podcastLine(entry, 10).padding(Edge::top, 2),
            Spacer(0),
            when(state.hasProgress, [&] { return progressRow(entry); }),
            timeRow(entry),
        },
        smallOuterPadding);
}

// The podcast line sits 4 below the title: 2 from the inner stack's spacing plus its own top
// padding of 2.
View mediumLayout(const TovanaEntry& entry) {
    const WidgetState& state = entry.state;
    return layoutFrame(
        {
            HStack({.alignment = VerticalAlignment::center, .spacing = 12},
                   {
                       artworkTile(entry, 8).frame(FrameSize{.width = 74, .height = 74}),
                       VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                              {
                                  titleBlock(entry, 2, 15),
                                  podcastLine(entry, 11).padding(Edge::top, 2),
                              })
                           .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading}),
                   }),
            when(!state.empty,
                 [&] {
                     // Glyph size 17 gives frames 31 wide, so three buttons and two gaps of 14
                     // take 121.
                     return HStack({.alignment = VerticalAlignment::center, .spacing = 14},
                                   controlsRow(entry, 17))
                         .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading})
                         .padding(Edge::top, 4);
                 }),
            Spacer(0),
            when(state.hasProgress, [&] { return progressRow(entry); }),
            timeRow(entry),
        },
        mediumOuterPadding);
}

View largeLayout(const TovanaEntry& entry) {
    const WidgetState& state = entry.state;
    return layoutFrame(
        {
            // No spacer in this layout: the artwork's frame absorbs all free height.
            artworkTile(entry, 12).frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}),
            titleBlock(entry, 2, 17).padding(Edge::top, 12),
            podcastLine(entry, 12).padding(Edge::top, 3),
            when(!state.empty,
                 [&] {
                     // Glyph size 24 gives frames 38 wide, 142 for the row; the full-width frame
                     // is what centres it in a leading-aligned column.
                     return HStack({.alignment = VerticalAlignment::center, .spacing = 14},
                                   controlsRow(entry, 24))
                         .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::center})
                         .padding(Edge::top, 4);
                 }),
            when(state.hasProgress, [&] { return progressRow(entry).padding(Edge::top, 3); }),
            timeRow(entry),
        },
        largeOuterPadding);
}
