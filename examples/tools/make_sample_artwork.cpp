// Writes procedural cover art (see ArtworkPainter) as JPEG or PNG, by the file's
// extension. The committed sample is made with:
//   cmake --build build --target make_sample_artwork
//   build/bin/make_sample_artwork --width 600 --height 600 --seed 0 -o examples/container/widget_art.jpg
// Other colour sets: --seed 1 (indigo), 2 (coral), 3 (ocean); a wide variant: --width 800 --height 450.

#include "examples/tools/ArtworkPainter.h"
#include "platform/uikit/UIImage.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    CLI::App app{"Paints sample podcast cover art."};
    ArtworkPainter::Options options;
    std::string output;
    double quality = 0.86;
    app.add_option("--width", options.width, "width in pixels")->check(CLI::Range(1, 8192));
    app.add_option("--height", options.height, "height in pixels")->check(CLI::Range(1, 8192));
    app.add_option("--seed", options.seed, "colour set (seed modulo 4) and bar shapes");
    app.add_option("--grain", options.grain, "film grain from 0 to 1")->check(CLI::Range(0.0, 1.0));
    app.add_option("--quality", quality, "JPEG quality from 0 to 1")->check(CLI::Range(0.0, 1.0));
    app.add_option("-o,--output", output, "the file to write: .jpg, .jpeg or .png")->required();
    CLI11_PARSE(app, argc, argv);

    const auto endsWith = [&](const std::string& suffix) {
        return output.size() >= suffix.size() &&
               output.compare(output.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    const bool png = endsWith(".png");
    if (!png && !endsWith(".jpg") && !endsWith(".jpeg")) {
        std::fprintf(stderr, "make_sample_artwork: %s must end in .jpg, .jpeg or .png\n", output.c_str());
        return 2;
    }

    const Bitmap bitmap = ArtworkPainter(options).paint();
    const Expected<Data> encoded = png ? UIImage::pngData(bitmap) : UIImage::jpegData(bitmap, quality);
    if (!encoded) {
        std::fprintf(stderr, "make_sample_artwork: %s\n", encoded.error().message.c_str());
        return 1;
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(encoded->bytes()), std::streamsize(encoded->size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_sample_artwork: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
