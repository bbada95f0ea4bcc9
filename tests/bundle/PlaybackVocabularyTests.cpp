/*
 * Lays out the playback activity on its different surfaces, describes each one with the playback
 * vocabulary and checks the button names and the description. One extension and one renderer serve
 * all the cases. The sample state and a paused copy of it are laid out at the same fixed instant,
 * so the times in the expected texts do not depend on the clock.
 */
#include "apps/tovana/CommandSupport.h"
#include "apps/tovana/PlaybackVocabulary.h"
#include "platform/host/SurfaceAccessibility.h"
#include "platform/render/Renderer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

JSON example(const std::string& name) {
    std::ifstream in(std::string(TOVANA_SOURCE_DIR) + "/examples/activity/" + name);
    return JSON::parse(in);
}

// Keeps the buttons in their order, so comparing the result checks the order as well as the names.
std::vector<std::string> buttonNames(const SurfaceAccessibility& words) {
    std::vector<std::string> names;
    for (const AccessibleButton& button : words.buttons) names.push_back(button.name);
    return names;
}

TEST(PlaybackVocabulary, NamesTheButtonsByWhatTheyDoAndTheGlyphsByWhatTheyTell) {
    const Expected<ExtensionSurfaces> extension = ExtensionSurfaces::start();
    ASSERT_TRUE(extension) << extension.error().message;
    const Renderer renderer;
    const JSON attributes = example("attributes.json");
    JSON playing = example("state_playing.json");
    JSON paused = playing;
    // Only this flag differs between the two states, so "Pause" against "Play" in the cases below
    // comes from it alone.
    paused["playing"] = false;
    // Ten seconds after the sample's anchor, while it plays.
    const SurfaceLayoutOptions options{.instant = Date::fromTimeIntervalSinceReferenceDate(819626410)};
    // A layout that fails is recorded and described as empty, so the loop goes on to the remaining
    // cases.
    const auto words = [&](SurfaceKind kind, const JSON& state) {
        Expected<LaidOutSurface> surface =
            extension->activity(kind, attributes, state, options, renderer.measurer());
        EXPECT_TRUE(surface) << surface.error().message;
        return surface ? describeSurface(*surface, playbackVocabulary()) : SurfaceAccessibility{};
    };

    // The state member refers to one of the two objects above and is no copy, so both must outlive
    // the table.
    const struct {
        SurfaceKind kind;
        const JSON& state;
        std::vector<std::string> buttons;
        std::string description;
    } cases[] = {
        {SurfaceKind::lockScreen, playing, {"Previous episode", "Pause", "Next episode"}, ""},
        {SurfaceKind::lockScreen, paused, {"Previous episode", "Play", "Next episode"}, ""},
        {SurfaceKind::dynamicIslandExpanded, paused, {"Play"}, ""},
        {SurfaceKind::dynamicIslandCompactLeading, playing, {}, "Episode"},
        {SurfaceKind::dynamicIslandCompactTrailing, playing, {}, "Time left 33:21"},
        {SurfaceKind::dynamicIslandCompactTrailing, paused, {}, "Paused"},
        {SurfaceKind::dynamicIslandMinimal, playing, {}, "Playing"},
        {SurfaceKind::dynamicIslandMinimal, paused, {}, "Paused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(surfaceKindName(c.kind)) +
                     (c.state["playing"] == true ? " playing" : " paused"));
        const SurfaceAccessibility described = words(c.kind, c.state);
        EXPECT_EQ(buttonNames(described), c.buttons);
        // An empty description in the table means that it is not compared, not that it must be
        // empty. The one of the playing lock screen is checked in full after the loop.
        if (!c.description.empty()) {
            EXPECT_EQ(described.description, c.description);
        }
    }
    const SurfaceAccessibility lock = words(SurfaceKind::lockScreen, playing);
    // The closing 33:21 is the same time left that the compact trailing surface gives for this
    // state and instant.
    EXPECT_EQ(lock.description, "Episode, 第 47 期：在山里录一张专辑, 慢车电台, Progress 28 %, 12:34, 33:21");
    EXPECT_EQ(lock.language, "zh");
}

}  // namespace
