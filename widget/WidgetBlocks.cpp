#include "widget/WidgetBlocks.h"

#include "widget/WidgetPalette.h"

View artworkTile(const TovanaEntry& entry, double cornerRadius) {
    const WidgetPalette palette(entry.state.dark);
    const Shape tileShape = RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous);
    // An image whose file changed after the entry was made has no pixels to give at a
    // size it did not keep, and shows as no image.
    if (entry.art && !entry.art->isLost()) {
        // A clear view takes the size the layout offers; the image, scaled to fill,
        // lies over it and the clip cuts it at that size. Clipping the scaled image
        // itself would keep a non-square image as wide or tall as it scaled to, and
        // it would spill over the titles beside or below the tile.
        return View(Color::clear())
            .overlay(Image::uiImage(entry.art)
                         .resizable({}, ResizingMode::stretch)
                         .aspectRatio(std::nullopt, ContentMode::fill))
            .clipShape(tileShape, FillStyle{});
    }
    return tileShape.fill(palette.surface)
        .overlay(Image::systemName("waveform")
                     .font(Font::system(26, Font::Weight::medium))
                     .foregroundStyle(palette.accent));
}

View titleBlock(const TovanaEntry& entry, int lineLimit, double fontSize) {
    const WidgetPalette palette(entry.state.dark);
    return Text(entry.state.title)
        .font(Font::system(fontSize, Font::Weight::bold))
        .foregroundStyle(palette.text)
        .lineLimit(lineLimit)
        .multilineTextAlignment(TextAlignment::leading)
        .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading});
}
