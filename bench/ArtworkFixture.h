#pragma once

#include "platform/foundation/Data.h"

#include <optional>
#include <string>

// The artwork the benchmarks decode: a 4000 × 4000 JPEG, the size of the largest cover
// art podcast directories ask for, painted procedurally.
namespace ArtworkFixture {

inline constexpr int side = 4000;

// The size a large widget's artwork is drawn at: about 310 × 333 points at 3 pixels per point.
inline constexpr int largeWidgetWidth = 930;
inline constexpr int largeWidgetHeight = 1000;

// Grain that brings the file to the size of a photographic cover of this size (about
// 2.4 MB at quality 0.86), so that entropy decoding costs what it would in use.
inline constexpr double grain = 0.5;

// Paints and encodes the artwork. This holds the full 64 MB bitmap while it runs, so
// memory measurements make it in another process.
Data makeJpeg();

// The whole file, or none when it cannot be read.
std::optional<Data> readFile(const std::string& path);
bool writeFile(const std::string& path, const Data& data);

}  // namespace ArtworkFixture
