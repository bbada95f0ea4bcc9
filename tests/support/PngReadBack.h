#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"

#include <cstdint>
#include <vector>

// A PNG as two independent readers take it: its IDAT chunks' stream inflated by
// libdeflate, which checks the stream's Adler-32 (libpng stops before it), and its pixels
// decoded by libpng, which checks every chunk's CRC, as straight RGBA rows top down.
struct ReadBackPNG {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const ReadBackPNG&) const = default;
};

// What both readers read, or what the first to fail says.
Expected<ReadBackPNG> readBackPNG(const Data& png);
