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
// What is read is handed over as the kit's artwork writer prepares it: covers larger
// than the widget draws them, or that it would refuse, at the widget's size; any other
// as it came.
namespace Artwork {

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
