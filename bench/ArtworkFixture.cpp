/*
 * Paints a cover from a fixed seed and encodes it as JPEG, and reads and writes whole files in
 * binary, so that one process can paint the artwork and another can load its bytes.
 */
#include "bench/ArtworkFixture.h"

#include "examples/tools/ArtworkPainter.h"
#include "platform/uikit/UIImage.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace ArtworkFixture {

Data makeJpeg() {
    const Bitmap bitmap = ArtworkPainter({.width = side, .height = side, .seed = 0, .grain = grain}).paint();
    Expected<Data> jpeg = UIImage::jpegData(bitmap, 0.86);
    return jpeg ? std::move(jpeg).value() : Data();
}

std::optional<Data> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return std::nullopt;
    return Data(std::move(bytes));
}

bool writeFile(const std::string& path, const Data& data) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.bytes()), std::streamsize(data.size()));
    // Closing flushes the buffer, so a write error that shows up only then still makes the result
    // false.
    file.close();
    return bool(file);
}

}  // namespace ArtworkFixture
