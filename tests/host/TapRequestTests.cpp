/*
 * Feeds JSON bodies to TapRequest::parse and checks that a well-formed one yields a surface and a
 * point, and that the listed malformed ones yield an error with a message.
 */
#include "platform/host/TapRequest.h"

#include <gtest/gtest.h>

namespace {

TEST(TapRequestTest, ReadsTheSurfaceAndThePoint) {
    // A key the request does not know is ignored, and a coordinate may be fractional or negative.
    const Expected<TapRequest> tap =
        TapRequest::parse(R"({"surface": "lockScreen", "x": 12.5, "y": -3, "extra": [1]})");
    ASSERT_TRUE(tap) << tap.error().message;
    EXPECT_EQ(tap->surface, SurfaceKind::lockScreen);
    EXPECT_EQ(tap->point, (Point{12.5, -3}));
}

TEST(TapRequestTest, RefusesEveryOtherShapeWithAMessage) {
    // 1e999 and -1e400 are written as JSON numbers but lie beyond the range of a double, so they
    // must be refused too.
    const char* const bodies[] = {
        "",
        "[1, 2]",
        R"({"surface": "medium", "x": 1)",
        R"({"surface": "medium", "x": 1})",
        R"({"surface": "nowhere", "x": 1, "y": 2})",
        // A surface that is no string once escaped the checks as an exception.
        R"({"surface": 7, "x": 1, "y": 2})",
        R"({"surface": null, "x": 1, "y": 2})",
        R"({"surface": "medium", "x": "1", "y": 2})",
        R"({"surface": "medium", "x": 1e999, "y": 2})",
        R"({"surface": "medium", "x": 1, "y": -1e400})",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const Expected<TapRequest> tap = TapRequest::parse(body);
        ASSERT_FALSE(tap);
        EXPECT_FALSE(tap.error().message.empty());
    }
}

}  // namespace
