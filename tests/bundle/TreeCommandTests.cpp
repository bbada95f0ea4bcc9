/*
 * Calls runTreeCommand through runCommand and checks the status, output and errors that come back.
 * The sample records give successful runs, whose output is parsed as JSON and checked at a few
 * chosen places. The failure test writes its own broken files and goes through a table of bad
 * arguments, each with the status and message it must give.
 */
#include "apps/tovana/Commands.h"
#include "platform/foundation/JSON.h"
#include "tests/bundle/CommandRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using testing::HasSubstr;

namespace {

CommandRun tree(std::vector<std::string> arguments) {
    return runCommand(runTreeCommand, "tree", std::move(arguments));
}

TEST(TreeCommand, PrintsTheLockScreenOfTheSampleRecordsAtTheGivenInstant) {
    const CommandRun run =
        tree({"activity", "--presentation", "lock", "--attributes", example("activity/attributes.json"),
              "--state", example("activity/state_playing.json"), "--at", "2026-12-22T10:00:10Z"});
    ASSERT_EQ(run.status, 0) << run.err;
    const JSON dump = JSON::parse(run.out);
    EXPECT_EQ(dump["modifiers"].back()["url"], "tovana://player?id=ep-0427");
    EXPECT_THAT(run.out, HasSubstr("\"lower\": \"2026-12-22T10:00:10.000Z\""))
        << "the countdown starts at --at";
}

TEST(TreeCommand, PrintsTheWidgetOfTheSampleContainerForItsFamily) {
    const CommandRun run = tree({"widget", "--family", "large", "--container", example("container")});
    ASSERT_EQ(run.status, 0) << run.err;
    const JSON dump = JSON::parse(run.out);
    EXPECT_EQ(dump["kind"], "EnvironmentReader");
    EXPECT_EQ(dump["content"]["children"][0]["modifiers"][0]["top"], 14);
}

TEST(TreeCommand, ReportsBadInputClearlyAndFails) {
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "tree_command_tests";
    std::filesystem::create_directories(folder);
    const std::string badState = (folder / "state.json").string();
    // The number 1 stands where a boolean belongs, so the error has to name the field. The
    // temporary stream closes at the end of the statement, so the text is on disk before the
    // command reads it.
    std::ofstream(badState) << R"({"title": "t", "podcast": "p", "playing": 1})";
    const std::string notJSON = (folder / "notjson.json").string();
    std::ofstream(notJSON) << "{";

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const std::string attributes = example("activity/attributes.json");
    // Files that cannot be used give status 1, arguments that cannot be used give 2. Some rows
    // hold two errors and so fix which one is reported: "10:00" wins over the bad state, and
    // attributes that are not JSON are named before it.
    const Case cases[] = {
        {{"activity", "--presentation", "minimal", "--attributes", attributes, "--state", badState},
         1,
         "playing"},
        {{"activity", "--presentation", "lock", "--attributes", attributes, "--state",
          (folder / "none.json").string()},
         1,
         "cannot read the content state file"},
        {{"activity", "--presentation", "lock", "--attributes", notJSON, "--state", badState},
         1,
         "is not JSON"},
        {{"activity", "--presentation", "lock", "--attributes", attributes, "--state", badState, "--at",
          "10:00"},
         2,
         "ISO 8601"},
        {{"widget", "--family", "extraLarge"}, 2, "extraLarge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CommandRun run = tree(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.err, HasSubstr(c.message));
        // A failed run leaves standard output empty, so a reader of the dump never gets half of
        // one.
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
