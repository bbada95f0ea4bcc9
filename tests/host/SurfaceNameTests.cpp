/*
 * Checks the mapping between the names of surfaces and SurfaceKind, in both directions. A table
 * takes each spelling to its kind with surfaceNamed(), and from that kind back to the short name
 * and the kind name. The second test covers what has no match: the full error text, the fallback
 * for a value outside the enumeration, and a short name given where a kind name is needed.
 */
#include "platform/host/SurfaceName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SurfaceNameTest, EverySpellingNamesItsSurfaceAndTheShortNameComesBack) {
    // Only name is input. The other fields are the one form each surface answers with:
    // "lock-screen" comes back as "lockScreen", not as it was typed.
    struct Case {
        std::string_view name;
        SurfaceKind kind;
        std::string_view shortName;
        std::string_view kindName;
    };
    const Case cases[] = {
        {"small", SurfaceKind::systemSmall, "small", "systemSmall"},
        {"systemMedium", SurfaceKind::systemMedium, "medium", "systemMedium"},
        {"large", SurfaceKind::systemLarge, "large", "systemLarge"},
        {"lock", SurfaceKind::lockScreen, "lockScreen", "lockScreen"},
        {"lock-screen", SurfaceKind::lockScreen, "lockScreen", "lockScreen"},
        {"expanded", SurfaceKind::dynamicIslandExpanded, "expanded", "dynamicIslandExpanded"},
        {"compact-leading", SurfaceKind::dynamicIslandCompactLeading, "compactLeading",
         "dynamicIslandCompactLeading"},
        {"compactTrailing", SurfaceKind::dynamicIslandCompactTrailing, "compactTrailing",
         "dynamicIslandCompactTrailing"},
        {"dynamicIslandMinimal", SurfaceKind::dynamicIslandMinimal, "minimal", "dynamicIslandMinimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        const Expected<SurfaceKind> kind = surfaceNamed(c.name);
        ASSERT_TRUE(kind) << kind.error().message;
        EXPECT_EQ(*kind, c.kind);
        EXPECT_EQ(surfaceShortName(*kind), c.shortName);
        EXPECT_EQ(surfaceKindName(*kind), c.kindName);
        EXPECT_EQ(surfaceKindNamed(c.kindName), c.kind);
    }
}

TEST(SurfaceNameTest, AnUnknownNameIsAnErrorThatListsTheSurfaces) {
    // Near misses: case counts ("Small"), "compact" alone does not say leading or trailing, and a
    // space does not stand in for the hyphen of "lock-screen".
    for (std::string_view name : {"", "Small", "tiny", "compact", "lock screen"}) {
        SCOPED_TRACE(std::string(name));
        const Expected<SurfaceKind> kind = surfaceNamed(name);
        ASSERT_FALSE(kind);
        EXPECT_EQ(kind.error().message,
                  "no surface named \"" + std::string(name) +
                      "\" (the surfaces are small, medium, large, lockScreen, expanded, compactLeading, "
                      "compactTrailing, minimal)");
    }
    // A value outside the enumeration has no name, rather than the first surface's.
    EXPECT_EQ(surfaceShortName(static_cast<SurfaceKind>(99)), "unknown");
    // surfaceNamed() takes this spelling, but surfaceKindNamed() wants the kind name,
    // "systemSmall".
    EXPECT_EQ(surfaceKindNamed("small"), std::nullopt);
}

}  // namespace
