#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The cover a player names in mpris:artUrl, read into bytes the widget can show.
//
// The address comes from another program, so whatever it points at is checked: a
// local file must be a regular file (a FIFO, a device or a folder is refused without
// being read, also behind a symlink), no larger than the cap, and decode as an image;
// a web address is fetched with a time limit over the whole transfer and the same
// cap. Anything else yields an error, never a hang.
//
// Covers come in any size and layout (3000 × 3000 progressive JPEGs are common). One
// whose shorter side is over maxCoverSide, or that the widget would refuse to decode
// for what it must hold at once, is decoded here and handed over at maxCoverSide; any
// other is handed over as it came.
namespace Artwork {

// The shorter side of the largest cover handed over: the artwork is drawn at most about
// 310 points across, 930 pixels at the densest scale.
inline constexpr int maxCoverSide = 1024;
// JPEG quality of a cover written again.
inline constexpr double coverQuality = 0.9;
// What one decode here may hold of a whole image (a progressive JPEG's coefficients):
// a 4000 × 4000 4:2:0 or a 3000 × 3000 4:4:4 cover, once, when it arrives.
inline constexpr std::int64_t preparingBudget = std::int64_t{64} * 1024 * 1024;

struct Limits {
    // Covers are a few hundred kilobytes; 10 MB leaves room for a large PNG.
    std::size_t maxBytes = 10 * 1024 * 1024;
    // The whole fetch, connecting included.
    double timeoutSeconds = 10;
};

enum class Kind { none, file, web };

// file:// (local host only), http:// or https://; anything else is none.
Kind kindOf(std::string_view artUrl);

Expected<Data> readFile(std::string_view fileURL, const Limits& limits = {});
Expected<Data> fetch(std::string_view webURL, const Limits& limits = {});

}  // namespace Artwork
