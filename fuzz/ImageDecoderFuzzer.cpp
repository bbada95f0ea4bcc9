// Feeds arbitrary bytes to the image decoders: making an image must never crash, and an
// image that was made must decode at a small and at its full size. Seed it with a few
// small JPEG, PNG and WebP files (examples/tools/make_sample_artwork makes some).

#include "platform/uikit/UIImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto image = UIImage::fromData(Data(std::vector<std::uint8_t>(bytes, bytes + size)));
    if (!image) return 0;
    // A made image has passed the full check, so its decodes must succeed too.
    if (!image->decoded(7, 5)) __builtin_trap();
    if (image->pixelWidth() * static_cast<long long>(image->pixelHeight()) <= 4096 * 4096 &&
        !image->decoded())
        __builtin_trap();
    return 0;
}
