/*
 * Runs the layout subcommand in the test process and checks its JSON dump, its exit status and its
 * error text. A successful run prints trees of boxes, which a recursive search flattens into one
 * list per kind. A failed run must leave standard output empty. The inputs are example files of
 * the source tree, so changing those files can change the texts and numbers expected here.
 */
#include "apps/tovana/Commands.h"
#include "platform/foundation/JSON.h"
#include "tests/bundle/CommandRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

CommandRun layout(std::vector<std::string> arguments) {
    return runCommand(runLayoutCommand, "layout", std::move(arguments));
}

// Every box of the dump whose kind is the one given, in document order.
void collect(const JSON& node, const std::string& kind, std::vector<JSON>& found) {
    // A match does not end the search: its children are visited too, so nested boxes of one kind
    // are all found, the outer one first. A missing kind reads as an empty text and missing
    // children as an empty array, so leaves need no special case.
    if (node.value("kind", "") == kind) found.push_back(node);
    for (const JSON& child : node.value("children", JSON::array())) collect(child, kind, found);
}

// The dump can hold several trees, which are searched in their order. Each result is a copy of its
// node, children included.
std::vector<JSON> boxes(const JSON& dump, const std::string& kind) {
    std::vector<JSON> found;
    for (const JSON& tree : dump["trees"]) collect(tree, kind, found);
    return found;
}

TEST(LayoutCommand, PrintsTheWidgetsFramesAndTheLinesItsTextsShow) {
    const CommandRun run = layout({"widget", "--family", "medium", "--container", example("container")});
    ASSERT_EQ(run.status, 0) << run.err;
    const JSON dump = JSON::parse(run.out);
    EXPECT_EQ(dump["surface"], "systemMedium");
    EXPECT_EQ(dump["size"], JSON::parse("[338, 158]"));
    EXPECT_EQ(dump["deepLink"], "tovana://player?id=ep-2026-0412");

    const std::vector<JSON> texts = boxes(dump, "Text");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front()["text"], "第 87 集：在城市边缘种一片森林");
    EXPECT_EQ(texts.front()["lines"], JSON::array({"第 87 集：在城市边缘种一片森林"}));
    // The three buttons sit side by side, inside the widget.
    const std::vector<JSON> buttons = boxes(dump, "Button");
    ASSERT_EQ(buttons.size(), 3u);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // A frame lists x, y, width and height, so elements 0 and 2 add up to the right edge,
        // which may not pass the widget's width of 338.
        const JSON& frame = buttons[i]["frame"];
        EXPECT_GE(frame[0].get<double>(), 0);
        EXPECT_LE(frame[0].get<double>() + frame[2].get<double>(), 338);
        if (i > 0) {
            EXPECT_GT(frame[0].get<double>(), buttons[i - 1]["frame"][0].get<double>());
        }
    }
}

TEST(LayoutCommand, LaysOutAnActivityPresentationForTheDeviceGiven) {
    // The fixed instant keeps the playback progress from depending on when the test runs.
    const std::vector<std::string> records = {"--attributes", example("activity/attributes.json"),
                                              "--state",      example("activity/state_playing.json"),
                                              "--at",         "2026-12-22T10:00:10Z"};
    std::vector<std::string> arguments = {"activity", "--presentation", "compact-trailing"};
    arguments.insert(arguments.end(), records.begin(), records.end());
    const CommandRun trailing = layout(arguments);
    ASSERT_EQ(trailing.status, 0) << trailing.err;
    const JSON dump = JSON::parse(trailing.out);
    const std::vector<JSON> rings = boxes(dump, "ProgressView");
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0]["frame"][2], 18);
    EXPECT_EQ(rings[0]["frame"][3], 18);

    arguments = {"activity", "--presentation", "lock", "--device", "430x932@3"};
    arguments.insert(arguments.end(), records.begin(), records.end());
    const CommandRun lock = layout(arguments);
    ASSERT_EQ(lock.status, 0) << lock.err;
    const JSON wide = JSON::parse(lock.out);
    // Removes elements 3 and 4, which are "--device" and "430x932@3", so the same command runs
    // again for the default device. Arguments inserted before them would shift these positions.
    arguments.erase(arguments.begin() + 3, arguments.begin() + 5);
    const JSON narrow = JSON::parse(layout(arguments).out);
    // Compares the two widths instead of naming them, so the test holds as long as the default
    // device gives a narrower lock screen.
    EXPECT_GT(wide["size"][0].get<double>(), narrow["size"][0].get<double>());
}

TEST(LayoutCommand, ReportsBadInputClearlyAndFails) {
    struct Case {
        std::vector<std::string> arguments;
        // Status 2 goes with arguments that cannot be understood, such as "soon", "huge" or
        // "watch". Status 1 goes with readable arguments that fail later, on a file that cannot be
        // read or a device without the requested presentation.
        int status;
        std::string message;
    };
    const std::string attributes = example("activity/attributes.json");
    const std::string state = example("activity/state_playing.json");
    const Case cases[] = {
        {{"activity", "--presentation", "lock", "--attributes", attributes, "--state", state, "--at", "soon"},
         2,
         "ISO 8601"},
        {{"activity", "--presentation", "lock", "--attributes", attributes, "--state", example("none.json")},
         1,
         "cannot read the content state file"},
        {{"activity", "--presentation", "expanded", "--attributes", attributes, "--state", state, "--device",
          "375x667@2"},
         1,
         "no Dynamic Island"},
        {{"widget", "--family", "huge"}, 2, "huge"},
        {{"widget", "--family", "small", "--device", "watch"}, 2, "watch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandRun run = layout(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.err, HasSubstr(c.message));
        // Not even part of a dump may be printed on failure, so whatever reads the output never
        // meets incomplete JSON.
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
