#pragma once

#include "TestImage.h"

#include <gtest/gtest.h>

#include <string>

// How far an image may stray from its reference and still match.
struct ImageTolerance {
    int channel = 2;        // largest difference of one premultiplied component, 0...255
    double pixelShare = 0;  // share of pixels, 0...1, allowed to differ by more than that
};

struct ImageDifference {
    bool sameSize = true;
    int differingPixels = 0;  // pixels differing by more than the channel tolerance
    int largestDelta = 0;     // the largest difference of any component
    TestImage diff;           // red where pixels differ, the reference faded elsewhere
};

ImageDifference compareImages(const TestImage& actual, const TestImage& expected, int channelTolerance);

// True when TOVANA_RECORD=1: reference images are written instead of compared.
bool isRecording();

// Compares a PNG with the reference image at a path.
//
// On a mismatch the actual image, the reference and a difference image are written
// side by side to the failure folder (TOVANA_SNAPSHOT_FAILURES, or snapshot-failures
// in the working directory) as <name>.actual.png, <name>.expected.png and
// <name>.diff.png, and the failure names them. With TOVANA_RECORD=1 the PNG becomes
// the reference and the check passes.
//   EXPECT_TRUE(matchesReferenceImage(png, TOVANA_SOURCE_DIR "/tests/render/reference/small.png"));
::testing::AssertionResult matchesReferenceImage(const Data& actualPNG, const std::string& referencePath,
                                                 ImageTolerance tolerance = {});
