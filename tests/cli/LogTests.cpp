/*
 * Checks formatted log lines: milliseconds since 1970 become UTC text, and a line break inside the
 * message becomes a space.
 */
#include "apps/common/Log.h"

#include <gtest/gtest.h>

TEST(Log, EveryLineCarriesItsTimeAndLevelAndStaysOneLine) {
    // 2026-12-22T10:00:10.123Z
    const long long instant = 1797933610123;
    EXPECT_EQ(Log::format(instant, Log::Level::info, "tovana host", "listening on /run/x"),
              "2026-12-22T10:00:10.123Z info tovana host: listening on /run/x\n");
    // 123 + 877 milliseconds carry into the next second.
    EXPECT_EQ(Log::format(instant + 877, Log::Level::warning, "p", "two\nlines"),
              "2026-12-22T10:00:11.000Z warning p: two lines\n");
}
