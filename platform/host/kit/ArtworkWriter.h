#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"

#include <cstdint>
#include <string_view>

// The cover a host app hands the widget, made into one the widget shows.
//
// Covers come in any size and layout (3000 × 3000 progressive JPEGs are common from
// feeds and players). The widget decodes the artwork again for every timeline and
// refuses what it could only decode by holding the whole image, so a host app that
// wrote such a cover as it came would get the placeholder tile. A cover whose shorter
// side is over maxCoverSide, or that the widget would refuse, is decoded here once,
// with room for the whole image, and given back at maxCoverSide: a baseline JPEG, or a
// PNG where it is not opaque. A cover the widget takes as it is comes back byte for
// byte. Host apps write what this gives back as the container's artwork.
namespace ArtworkWriter {

// The shorter side of the largest cover handed over: the artwork is drawn at most about
// 310 points across, 930 pixels at the densest scale.
inline constexpr int maxCoverSide = 1024;
// JPEG quality of a cover written again.
inline constexpr double coverQuality = 0.9;
// What one decode here may hold of a whole image (a progressive JPEG's coefficients):
// a 4000 × 4000 4:2:0 or a 3000 × 3000 4:4:4 cover, once, when it arrives.
inline constexpr std::int64_t preparingBudget = std::int64_t{64} * 1024 * 1024;

// The cover as the widget takes it, or why there is none; `what` names the cover in
// the error ("/music/cover.jpg", "https://…").
Expected<Data> prepared(Data cover, std::string_view what);

}  // namespace ArtworkWriter
