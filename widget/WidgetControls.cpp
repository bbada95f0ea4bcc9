#include "widget/WidgetControls.h"

#include "intents/TovanaWidgetControlIntent.h"
#include "widget/WidgetBlocks.h"
#include "widget/WidgetPalette.h"

#include <cmath>

std::string glyphName(WidgetCommand command, bool playing) {
    switch (command) {
        case WidgetCommand::previous:
            return "backward.end.fill";
        case WidgetCommand::next:
            return "forward.end.fill";
        case WidgetCommand::toggle:
            break;
    }
    return playing ? "pause.fill" : "play.fill";
}

View controlGlyph(const TovanaEntry& entry, WidgetCommand command, double glyphSize) {
    const WidgetPalette palette(entry.state.dark);
    // The content shape covers the whole frame, so a tap beside the glyph's ink still counts.
    return Image::systemName(glyphName(command, entry.state.playing))
        .font(Font::system(glyphSize, Font::Weight::semibold))
        .foregroundStyle(palette.text)
        .frame({.width = glyphSize + 14, .height = glyphSize + 10})
        .contentShape(Rectangle());
}

ViewList controlsRow(const TovanaEntry& entry, double glyphSize) {
    ViewList buttons;
    for (const WidgetCommand command : {WidgetCommand::previous, WidgetCommand::toggle, WidgetCommand::next})
        buttons.append(Button(TovanaWidgetControlIntent(command), controlGlyph(entry, command, glyphSize))
                           .buttonStyle(ButtonStyle::plain));
    return buttons;
}

View circleGlyph(const TovanaEntry& entry, WidgetCommand command, double glyphSize, double discDiameter) {
    const WidgetPalette palette(entry.state.dark);
    // Only the disc takes taps, not the corners of its square frame.
    return Image::systemName(glyphName(command, entry.state.playing))
        .font(Font::system(glyphSize, Font::Weight::bold))
        .foregroundStyle(palette.onAccent)
        .frame({.width = discDiameter, .height = discDiameter})
        .background(Circle().fill(palette.accent), Alignment::center)
        .contentShape(Circle());
}

ViewList smallArtworkStack(const TovanaEntry& entry) {
    return {
        artworkTile(entry, 10).frame(FlexibleFrame{.maxWidth = infinity}).frame(FrameSize{.height = 74}),
        when(!entry.state.empty,
             [&] {
                 return Button(TovanaWidgetControlIntent(WidgetCommand::toggle),
                               circleGlyph(entry, WidgetCommand::toggle, 15, 28))
                     .buttonStyle(ButtonStyle::plain)
                     .padding(Edge::all, 6);
             }),
    };
}

double progressFillWidth(double barWidth, double percent) {
    // A NaN fails the comparison and so takes the full bar, as a value of 100 or more does.
    const double clamped = !(percent < 100) ? 100 : (percent >= 0 ? percent : 0);
    const double width = barWidth * clamped / 100;
    // A frame cannot be negative or infinite: a bar whose reader reports such a width
    // draws no fill rather than an invalid one.
    return std::isfinite(width) && width > 0 ? width : 0;
}

View progressBar(const TovanaEntry& entry, const GeometryProxy& geometry) {
    const WidgetPalette palette(entry.state.dark);
    return ZStack(
        Alignment::leading,
        {
            Capsule(RoundedCornerStyle::continuous).fill(palette.surface),
            Capsule(RoundedCornerStyle::continuous)
                .fill(palette.accent)
                .frame(FrameSize{.width = progressFillWidth(geometry.size.width, entry.state.percent)}),
        });
}
