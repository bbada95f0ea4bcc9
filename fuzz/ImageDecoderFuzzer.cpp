// Arbitrary bytes for the image decoders. Making an image never crashes, and an image
// that was made keeps its promises: its size is within the limits; every decode
// succeeds with the size decodedSize() names for that target, which covers the target
// and never exceeds the image; the full decode has the size the header gave; and the
// rows read one at a time are the rows of the whole decode.

#include "FuzzCheck.h"

#include "platform/uikit/UIImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Big decodes are slow and teach the fuzzer nothing new; the header checks still run.
constexpr std::int64_t maxDecodedPixels = 1024 * 1024;

void checkDecode(const UIImage& image, PixelSize target) {
    const PixelSize full{image.pixelWidth(), image.pixelHeight()};
    const PixelSize size = image.decodedSize(target.width, target.height);
    FUZZ_CHECK(size.width >= 1 && size.height >= 1 && size.width <= full.width && size.height <= full.height);
    FUZZ_CHECK(size.width >= std::min(target.width, full.width) &&
               size.height >= std::min(target.height, full.height));
    if (size.area() > maxDecodedPixels) return;

    // The rows first, while no decode of this size is kept, so that a JPEG streams them.
    std::unique_ptr<UIImage::RowReader> reader = image.rows(target.width, target.height);
    FUZZ_CHECK(reader != nullptr);
    FUZZ_CHECK(reader->size() == size);
    const std::size_t rowBytes = std::size_t(size.width) * 4;
    std::vector<std::uint8_t> rows(rowBytes * std::size_t(size.height));
    for (int y = 0; y < size.height; ++y) FUZZ_CHECK(reader->read(rows.data() + rowBytes * std::size_t(y)));
    std::vector<std::uint8_t> extra(rowBytes);
    FUZZ_CHECK(!reader->read(extra.data()));

    const std::shared_ptr<const Bitmap> bitmap = image.decoded(target.width, target.height);
    FUZZ_CHECK(bitmap != nullptr);
    FUZZ_CHECK(bitmap->width == size.width && bitmap->height == size.height);
    FUZZ_CHECK(bitmap->stride == size.width * 4 && bitmap->pixels.size() == rows.size());
    FUZZ_CHECK(std::memcmp(bitmap->pixels.data(), rows.data(), rows.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto image = UIImage::fromData(Data(std::vector<std::uint8_t>(bytes, bytes + size)));
    if (!image) return 0;
    const int width = image->pixelWidth();
    const int height = image->pixelHeight();
    FUZZ_CHECK(ImageLimits::allows(width, height));

    checkDecode(*image, {7, 5});
    checkDecode(*image, {width / 3 + 1, height / 2 + 1});
    checkDecode(*image, {width, height});
    return 0;
}
