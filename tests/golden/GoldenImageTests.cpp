// Golden images of every surface, drawn by `tovana render` from the sample data and
// variants of it at a fixed instant, with the real pango measurer, at 2 pixels a point.
//
// A difference beyond the tolerance writes NAME.actual.png, NAME.expected.png and
// NAME.diff.png to snapshot-failures/ in the test's working folder (the build's
// tests/golden). After a change that is meant to show, regenerate the images with
// scripts/update-goldens.sh and look at every one before committing them.

#include "tests/golden/RenderRun.h"

#include "apps/tovana/ProcessSettings.h"
#include "platform/foundation/JSON.h"
#include "tests/support/ImageSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The settings the program makes at its start, with the performance switches the
// environment gives: tests/golden/CMakeLists.txt runs these images once more with every
// switch off, and they must hold the same.
[[maybe_unused]] const bool processConfigured = [] {
    configureDrawingProcess();
    return true;
}();

// Ten seconds after the sample activities' anchor, 2026-12-22T10:00:00Z.
const std::string instant = "2026-12-22T10:00:10Z";
const std::string scale = "2";

// A glyph edge that moves by a fraction of a pixel changes a few hundred pixels a
// little; a wrong colour, a missing bar or a moved row changes more, or more strongly.
const ImageTolerance tolerance{.channel = 24, .pixelShare = 0.002};

// A title as feeds write them: a ZWJ family, flags, a keycap, emoji made so by their
// variation selector, a skin tone, between Chinese words.
const std::string emojiTitle =
    "🎙️ 第 88 集：👩‍👩‍👧‍👦 一家人的 🇨🇳🇯🇵 旅行 1️⃣ ❤️ "
    "☕️ "
    "👍🏽🌲";

// Titles in scripts set right to left and with vowel signs, long enough to be cut
// at the end of their second line in the medium widget.
const std::string arabicTitle =
    "بودكاست التاريخ: الحلقة الثالثة عن المدن القديمة وأسواقها وحكايات الناس فيها";
const std::string devanagariTitle =
    "हिंदी पॉडकास्ट: पुराने शहरों, उनके बाज़ारों और वहाँ के लोगों की कहानियों पर तीसरा एपिसोड";

// Where a widget's shared files come from.
enum class Container {
    sample,   // the sample container as it is
    changed,  // the sample state with some changes, with or without its artwork
    none,     // a container without a state file: the provider's empty state
};

struct Golden {
    std::string name;  // of the reference image, and of the test
    std::vector<std::string> arguments;
    Container container = Container::sample;
    JSON changes = JSON::object();
    bool keepArtwork = true;
    std::string sample = "container";  // the folder of examples/ the sample comes from
};

std::ostream& operator<<(std::ostream& out, const Golden& golden) {
    return out << golden.name;
}

std::vector<Golden> goldens() {
    std::vector<Golden> all;
    for (const std::string family : {"small", "medium", "large"}) {
        const std::vector<std::string> widget = {"widget", "--family", family};
        all.push_back({"widget-" + family + "-playing-light", widget});
        all.push_back({"widget-" + family + "-playing-dark", widget, Container::changed, {{"dark", true}}});
        all.push_back({"widget-" + family + "-paused-placeholder-light",
                       widget,
                       Container::changed,
                       {{"playing", false}},
                       false});
        all.push_back({"widget-" + family + "-paused-placeholder-dark",
                       widget,
                       Container::changed,
                       {{"playing", false}, {"dark", true}},
                       false});
        // A 16 : 9 cover, cut at its tile in every layout.
        all.push_back({"widget-" + family + "-wide-artwork-dark", widget, Container::sample, JSON::object(),
                       true, "container-wide-art"});
        all.push_back(
            {"widget-" + family + "-emoji-title", widget, Container::changed, {{"title", emojiTitle}}});
    }
    for (const auto& [script, title] :
         {std::pair{"arabic", arabicTitle}, std::pair{"devanagari", devanagariTitle}})
        all.push_back({std::string("widget-medium-") + script + "-title",
                       {"widget", "--family", "medium"},
                       Container::changed,
                       {{"title", title}}});
    // Nothing played yet.
    all.push_back({"widget-small-empty", {"widget", "--family", "small"}, Container::none});

    for (const std::string presentation :
         {"lock", "expanded", "compact-leading", "compact-trailing", "minimal"})
        for (const std::string state : {"playing", "paused", "live"})
            all.push_back({"activity-" + presentation + "-" + state,
                           {"activity", "--presentation", presentation, "--attributes",
                            example("activity/attributes.json"), "--state",
                            example("activity/state_" + state + ".json"), "--at", instant}});
    all.push_back({"activity-lock-emoji-title",
                   {"activity", "--presentation", "lock", "--attributes", example("activity/attributes.json"),
                    "--state", example("activity/state_playing.json"), "--at", instant},
                   Container::sample,
                   {{"title", emojiTitle}}});
    return all;
}

class GoldenImage : public testing::TestWithParam<Golden> {};

TEST_P(GoldenImage, MatchesItsReference) {
    const Golden& golden = GetParam();
    const TemporaryFolder folder;
    std::vector<std::string> arguments = golden.arguments;
    if (golden.arguments.front() == "activity" && !golden.changes.empty()) {
        // The content state with the changes, in place of the sample's.
        const auto state = std::find(arguments.begin(), arguments.end(), "--state");
        ASSERT_NE(state, arguments.end());
        const Expected<Data> sample = Data::contentsOf(URL::fileURL(*(state + 1)), 64 << 20);
        ASSERT_TRUE(sample) << sample.error().message;
        JSON changed = *JSONSerialization::parse(sample->text());
        for (const auto& [key, value] : golden.changes.items()) changed[key] = value;
        *(state + 1) = folder.file("state.json");
        std::ofstream(*(state + 1)) << changed.dump();
    }
    if (golden.arguments.front() == "widget") {
        std::string container = example(golden.sample);
        if (golden.container != Container::sample) {
            container = folder.file("container");
            std::filesystem::create_directory(container);
        }
        if (golden.container == Container::changed) {
            const Expected<Data> sample =
                Data::contentsOf(URL::fileURL(example("container/widget_state.json")), 64 << 20);
            ASSERT_TRUE(sample) << sample.error().message;
            JSON state = *JSONSerialization::parse(sample->text());
            for (const auto& [key, value] : golden.changes.items()) state[key] = value;
            if (golden.keepArtwork)
                std::filesystem::copy_file(example("container/widget_art.jpg"),
                                           container + "/widget_art.jpg");
            else
                state["art"] = "";
            std::ofstream(container + "/widget_state.json") << state.dump();
        }
        arguments.insert(arguments.end(), {"--container", container});
    }
    const std::string output = folder.file(golden.name + ".png");
    arguments.insert(arguments.end(), {"--scale", scale, "-o", output});

    const RenderRun run = render(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const Expected<Data> png = Data::contentsOf(URL::fileURL(output), 64 << 20);
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_TRUE(matchesReferenceImage(
        *png, std::string(TOVANA_SOURCE_DIR) + "/tests/golden/images/" + golden.name + ".png", tolerance));
}

INSTANTIATE_TEST_SUITE_P(EverySurface, GoldenImage, testing::ValuesIn(goldens()),
                         [](const testing::TestParamInfo<Golden>& info) {
                             std::string name;
                             bool upper = true;
                             for (const char c : info.param.name) {
                                 if (c == '-') {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper
                                             ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                                             : c;
                                 upper = false;
                             }
                             return name;
                         });

}  // namespace
