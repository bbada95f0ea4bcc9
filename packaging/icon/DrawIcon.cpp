// Draws the application's icon with the project's own renderer, at build time: a teal
// rounded square holding a small widget card, a waveform above a progress bar.
//
//   draw_icon NAME FOLDER   writes FOLDER/scalable/apps/NAME.svg and
//                           FOLDER/SIZExSIZE/apps/NAME.png for each size

#include "platform/layout/Layout.h"
#include "platform/render/Renderer.h"
#include "platform/ui/View.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The icon's grid, in points: the square, and its margin inside the icon's box.
constexpr double iconSide = 128;
constexpr double margin = 8;
constexpr int pixelSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

// Layers are listed back to front: the dark square, the teal face, then the card. The first has no
// frame of its own and takes the size of the outer frame, while the face and the card's frame are
// 4 points shorter and aligned to the top, so the strip left over shows at the bottom.
View iconView() {
    const Color teal = Color::rgb8(0x23, 0x6b, 0x62);
    const Color deep = Color::rgb8(0x15, 0x45, 0x40);
    const Color cream = Color::rgb8(0xf6, 0xf1, 0xe4);
    const Color mint = Color::rgb8(0x9c, 0xd8, 0xc4);
    // 128 - 2 * 8 = 112 points, so the face is 112 by 108.
    const double side = iconSide - 2 * margin;
    // With no spacing, the two capsules meet as one bar of 34 + 26 = 60 points, inside a card 76
    // wide.
    const View card =
        VStack(
            VStackOptions{.spacing = 9},
            {Image::systemName("waveform").font(Font::system(40, Font::Weight::bold)).foregroundStyle(teal),
             HStack(HStackOptions{.spacing = 0},
                    {Capsule().fill(teal).frame(FrameSize{.width = 34, .height = 7}),
                     Capsule().fill(mint).frame(FrameSize{.width = 26, .height = 7})})})
            .frame(FrameSize{.width = 76, .height = 76})
            .background(RoundedRectangle(18, RoundedCornerStyle::continuous).fill(cream));
    // The darker square shows as a lip below the face.
    return ZStack(Alignment::top, {RoundedRectangle(26, RoundedCornerStyle::continuous).fill(deep),
                                   RoundedRectangle(26, RoundedCornerStyle::continuous)
                                       .fill(teal)
                                       .frame(FrameSize{.width = side, .height = side - 4}),
                                   card.frame(FrameSize{.width = side, .height = side - 4})})
        .frame(FrameSize{.width = side, .height = side});
}

// Makes missing parent folders first, since opening an ofstream does not create them, and replaces
// a file already there. A folder that cannot be made raises a filesystem_error instead of
// returning false.
bool write(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw_icon NAME FOLDER\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::filesystem::path folder = argv[2];
    const Renderer renderer;
    const Size box{iconSide, iconSide};
    // Laid out once, in points, and shared by the SVG and each PNG; only the scale differs between
    // them. The measurer comes from the renderer that draws the tree, so text is measured and
    // drawn by the same object.
    const LayoutTree tree = layout(iconView(), box, EnvironmentValues{}, renderer.measurer(), Date{});

    const Expected<std::string> svg = renderer.renderSVG(
        RenderSurface{.size = box, .scale = 1, .shape = Rectangle(), .background = {}}, tree);
    if (!svg || !write(folder / "scalable" / "apps" / (name + ".svg"), *svg)) {
        std::fprintf(stderr, "draw_icon: cannot write the SVG icon\n");
        return 1;
    }
    for (const int pixels : pixelSizes) {
        const std::string size = std::to_string(pixels) + "x" + std::to_string(pixels);
        // iconSide is a double, so the division keeps its fraction: 48 pixels give 0.375 and 512
        // give 4.
        const Expected<Data> png = renderer.renderPNG(
            RenderSurface{.size = box, .scale = pixels / iconSide, .shape = Rectangle(), .background = {}},
            tree);
        // The first failure ends the run, leaving the files already written in place.
        if (!png || !write(folder / size / "apps" / (name + ".png"), png->text())) {
            std::fprintf(stderr, "draw_icon: cannot write the %s icon\n", size.c_str());
            return 1;
        }
    }
    return 0;
}
