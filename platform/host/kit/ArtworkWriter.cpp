#include "platform/host/kit/ArtworkWriter.h"

#include "platform/uikit/UIImage.h"

#include <algorithm>
#include <memory>
#include <string>

namespace ArtworkWriter {

namespace {

bool isOpaque(const Bitmap& bitmap) {
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            if ((bitmap.argbAt(x, y) >> 24) != 0xFF) return false;
    return true;
}

}  // namespace

Expected<Data> prepared(Data cover, std::string_view what) {
    auto data = std::make_shared<const Data>(std::move(cover));
    const auto asItIs = UIImage::fromSource(ImageSource::inMemory(data));
    if (asItIs && std::min((*asItIs)->pixelWidth(), (*asItIs)->pixelHeight()) <= maxCoverSide) return *data;
    // Checked again with room for the whole image only when the widget's check refused it.
    const auto whole = asItIs ? asItIs : UIImage::fromSource(ImageSource::inMemory(data, preparingBudget));
    if (!whole)
        return Error{std::string(what) + " is no image the widget can show: " + whole.error().message};
    const UIImage& image = **whole;
    // The shorter side comes to maxCoverSide, or a little over where the format only
    // decodes at fixed scales; an image already within it keeps its size.
    const int shorter = std::min(image.pixelWidth(), image.pixelHeight());
    const auto scaled = [&](int side) {
        return shorter <= maxCoverSide ? side
                                       : int((std::int64_t(side) * maxCoverSide + shorter - 1) / shorter);
    };
    const std::shared_ptr<const Bitmap> pixels =
        image.decoded(scaled(image.pixelWidth()), scaled(image.pixelHeight()));
    if (!pixels) return Error{std::string(what) + " could not be decoded"};
    Expected<Data> written =
        isOpaque(*pixels) ? UIImage::jpegData(*pixels, coverQuality) : UIImage::pngData(*pixels);
    if (!written)
        return Error{std::string(what) + " could not be written for the widget: " + written.error().message};
    return written;
}

}  // namespace ArtworkWriter
