/*
 * Checks a PNG against a stored reference image and leaves files that explain a mismatch.
 * matchesReferenceImage drives the rest: when recording it writes the PNG over the reference and
 * returns; otherwise it decodes both images, has compareImages measure them and judges the result
 * against the tolerance. A missing reference, a size mismatch or too many differing pixels goes
 * through writeArtifacts, whose list of paths ends the failure message. The environment is read
 * again at each call, so no state is kept between checks.
 */
#include "ImageSnapshot.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Returns a signed int so components can be subtracted in either order: 10 - 12 gives -2, which
// std::abs makes 2, where unsigned values would wrap around.
int component(std::uint32_t word, int shift) {
    return static_cast<int>((word >> shift) & 0xff);
}

std::filesystem::path failureFolder() {
    // A variable set to an empty string counts as unset.
    if (const char* folder = std::getenv("TOVANA_SNAPSHOT_FAILURES"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    return std::filesystem::current_path() / "snapshot-failures";
}

Status writeBytes(const std::filesystem::path& path, const Data& data) {
    std::error_code ignored;
    // A folder that cannot be created is not reported here: the file then fails to open, and the
    // stream check after the write returns the error.
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.bytes()), static_cast<std::streamsize>(data.size()));
    if (!out) return Error{"could not write " + path.string()};
    return success();
}

// Writes what a reader needs to see the failure and says where it went.
std::string writeArtifacts(const std::string& name, const Data& actualPNG, const TestImage* expected,
                           const TestImage* diff) {
    const std::filesystem::path folder = failureFolder();
    std::ostringstream written;
    // A failed write lists its error in place of the path, so the mismatch itself is still
    // reported.
    const auto note = [&written](const std::filesystem::path& path, const Status& status) {
        written << "\n  " << (status ? path.string() : status.error().message);
    };
    const std::filesystem::path actualPath = folder / (name + ".actual.png");
    // Goes first because writeBytes creates the folder; writePNG only opens its path and fails if
    // the folder is missing.
    note(actualPath, writeBytes(actualPath, actualPNG));
    if (expected != nullptr) {
        const std::filesystem::path path = folder / (name + ".expected.png");
        note(path, expected->writePNG(path.string()));
    }
    if (diff != nullptr && !diff->empty()) {
        const std::filesystem::path path = folder / (name + ".diff.png");
        note(path, diff->writePNG(path.string()));
    }
    return written.str();
}

}  // namespace

ImageDifference compareImages(const TestImage& actual, const TestImage& expected, int channelTolerance) {
    ImageDifference difference;
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        // The counts stay 0 and diff stays empty, so callers must test sameSize before they read
        // the counts.
        difference.sameSize = false;
        return difference;
    }
    difference.diff = TestImage(actual.width(), actual.height());
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const std::uint32_t a = actual.word(x, y), e = expected.word(x, y);
            int delta = 0;
            for (int shift : {0, 8, 16, 24})
                delta = std::max(delta, std::abs(component(a, shift) - component(e, shift)));
            // Tracked for pixels within the tolerance too, not just for those counted as
            // differing.
            difference.largestDelta = std::max(difference.largestDelta, delta);
            if (delta > channelTolerance) {
                ++difference.differingPixels;
                difference.diff.setWord(x, y, 0xffff0000u);
            } else {
                // The reference at a quarter of its opacity, so the red stands out.
                const std::uint32_t faded = ((e >> 2) & 0x3f3f3f3fu);
                // The mask clears bits shifted in from the neighbouring byte: 0xff804020 >> 2 is
                // 0x3fe01008, masked 0x3f201008, a quarter of each component.
                difference.diff.setWord(x, y, faded);
            }
        }
    }
    return difference;
}

bool isRecording() {
    const char* record = std::getenv("TOVANA_RECORD");
    return record != nullptr && std::string(record) == "1";
}

::testing::AssertionResult matchesReferenceImage(const Data& actualPNG, const std::string& referencePath,
                                                 ImageTolerance tolerance) {
    const std::string name = std::filesystem::path(referencePath).stem().string();
    if (isRecording()) {
        if (Status written = writeBytes(referencePath, actualPNG); !written) {
            return ::testing::AssertionFailure() << written.error().message;
        }
        std::cerr << "recorded " << referencePath << "\n";
        return ::testing::AssertionSuccess() << "recorded " << referencePath;
    }

    Expected<TestImage> actual = TestImage::fromPNG(actualPNG);
    if (!actual) return ::testing::AssertionFailure() << "the image under test is " << actual.error().message;
    // Tested before readPNG, which would report a missing file as an unreadable PNG, without the
    // hint on how to record one.
    if (!std::filesystem::exists(referencePath)) {
        return ::testing::AssertionFailure() << "no reference image at " << referencePath
                                             << "; run with TOVANA_RECORD=1 to record it. Wrote:"
                                             << writeArtifacts(name, actualPNG, nullptr, nullptr);
    }
    Expected<TestImage> expected = TestImage::readPNG(referencePath);
    if (!expected) {
        return ::testing::AssertionFailure()
               << "the reference " << referencePath << " is " << expected.error().message;
    }

    const ImageDifference difference = compareImages(*actual, *expected, tolerance.channel);
    if (!difference.sameSize) {
        return ::testing::AssertionFailure()
               << "the image is " << actual->width() << " x " << actual->height() << " pixels, the reference "
               << expected->width() << " x " << expected->height()
               << ". Wrote:" << writeArtifacts(name, actualPNG, &*expected, nullptr);
    }
    // Converting the width first makes the product a double, so it cannot overflow an int.
    const double pixels = static_cast<double>(actual->width()) * actual->height();
    // The limit itself still passes: a pixelShare of 0.25 on 10 x 10 pixels allows 25 differing
    // pixels and fails at 26. With a share of 0, one pixel is enough to fail.
    if (difference.differingPixels > tolerance.pixelShare * pixels) {
        return ::testing::AssertionFailure()
               << difference.differingPixels << " of " << static_cast<long>(pixels)
               << " pixels differ from the reference by more than " << tolerance.channel
               << " (largest difference " << difference.largestDelta
               << "). Wrote:" << writeArtifacts(name, actualPNG, &*expected, &difference.diff);
    }
    return ::testing::AssertionSuccess();
}
