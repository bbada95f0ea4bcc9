/*
 * Runs the timeline command as a separate process through a shell and checks its exit code, its
 * JSON on standard output and its messages on standard error. A test fills folders through the
 * fixture, then calls run, which gathers the three results into a CommandRun. A separate process
 * lets a case choose its environment variables without touching those of the test program.
 */
#include "tests/provider/ProviderFixture.h"

#include "platform/foundation/Date.h"
#include "platform/foundation/JSON.h"
#include "shared/WidgetState.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

struct CommandRun {
    // Stays -1 when the pipe can't be opened or the process doesn't exit normally; a normal exit
    // gives 0 to 255, so the two can't be confused.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the timeline command in an emptied environment plus the given variables, the
// way CI runs it: no locale and no container settings unless a case sets them.
class TimelineCommandTests : public ProviderFixture {
protected:
    CommandRun run(const std::string& environment, const std::string& arguments) const {
        const std::string errPath = (root / "stderr.txt").string();
        // The shell sees the environment and arguments as they are, so callers put their own
        // quotes around paths. Standard error goes to a file, which leaves the pipe to standard
        // output alone.
        const std::string command =
            "env -i " + environment + " '" TOVANA_TIMELINE_PROBE "' " + arguments + " 2>'" + errPath + "'";
        CommandRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return result;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            result.out.append(buffer, n);
        // The pipe is drained first, since a child blocked on a full pipe would not exit and
        // pclose waits for it. Only after that wait is the error file complete.
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::stringstream err;
        // Inserting an empty file's buffer sets the stream's fail bit, but str() still returns an
        // empty string, so a quiet run gives an empty err.
        err << std::ifstream(errPath).rdbuf();
        result.err = err.str();
        return result;
    }
    std::string containerOption() const { return "--container '" + container.string() + "'"; }
};

TEST_F(TimelineCommandTests, EmptyFolderPrintsTheEmptyStateInTheAskedLanguage) {
    struct Case {
        std::string environment;
        std::string title;
    };
    // LANGUAGE=en decides even beside LC_ALL=C or LANG=C.UTF-8, while an unset or unknown language
    // gives the Chinese title.
    const Case cases[] = {
        {"", "挑一集开始听"},
        {"LANGUAGE=en", "Pick an episode to start"},
        {"LANGUAGE=en LC_ALL=C", "Pick an episode to start"},
        {"LANGUAGE=en LANG=C.UTF-8", "Pick an episode to start"},
        {"LANGUAGE=xx", "挑一集开始听"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        const CommandRun result = run(c.environment, containerOption());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const auto json = JSONSerialization::parse(result.out);
        ASSERT_TRUE(json) << result.out;
        EXPECT_EQ((*json)["title"], c.title);
        EXPECT_EQ((*json)["empty"], true);
        EXPECT_EQ((*json)["image"], nullptr);
        EXPECT_EQ((*json)["policy"], "never");
        EXPECT_TRUE(Date::fromISO8601((*json)["date"].get<std::string>()));
    }
}

TEST_F(TimelineCommandTests, PrintsEveryFieldAndTheImageSize) {
    write(
        container / "widget_state.json",
        R"({"id": "ep42", "title": "第 12 集", "percent": 40, "playing": true, "empty": false, "art": "a.png"})");
    write(container / "a.png", tinyPNG);
    const CommandRun result = run("", containerOption() + " --request snapshot");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto json = JSONSerialization::parse(result.out);
    ASSERT_TRUE(json) << result.out;
    for (const auto key : WidgetState::allCodingKeys)
        EXPECT_TRUE(json->contains(WidgetState::stringValue(key))) << WidgetState::stringValue(key);
    EXPECT_EQ((*json)["id"], "ep42");
    EXPECT_EQ((*json)["percent"], 40.0);
    EXPECT_EQ((*json)["art"], "a.png");
    // The JSON carries the picture's size, not its pixels: tinyPNG is 3 wide and 2 high.
    EXPECT_EQ((*json)["image"], JSON({{"width", 3}, {"height", 2}}));
    EXPECT_FALSE(json->contains("policy"));

    const CommandRun placeholder = run("", containerOption() + " --request placeholder");
    ASSERT_EQ(placeholder.exitCode, 0) << placeholder.err;
    EXPECT_EQ((*JSONSerialization::parse(placeholder.out))["time"], "12:34 / 45:00");
}

TEST_F(TimelineCommandTests, UsageErrorsExitNonZeroWithAMessage) {
    const std::string missing = (root / "missing").string();
    // In turn: a folder that doesn't exist, an unknown request, an unknown option and a stray
    // argument.
    for (const std::string& arguments : {"--container '" + missing + "'", std::string("--request everything"),
                                         std::string("--bogus"), std::string("extra")}) {
        SCOPED_TRACE(arguments);
        const CommandRun result = run("", arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err, "");
    }
    EXPECT_NE(run("", "--container '" + missing + "'").err.find(missing), std::string::npos);
    EXPECT_EQ(run("", "--help").exitCode, 0);
}

TEST_F(TimelineCommandTests, WithoutContainerOptionUsesTheGroupContainersRoot) {
    // The variable names the parent of the group folders, so the state file sits one level down,
    // in the folder called after the app group.
    const auto groups = root / "groups";
    std::filesystem::create_directories(groups / WidgetShared::appGroup);
    write(groups / WidgetShared::appGroup / "widget_state.json",
          R"({"title": "来自共享容器", "empty": false})");
    const CommandRun result = run("TOVANA_GROUP_CONTAINERS='" + groups.string() + "'", "");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ((*JSONSerialization::parse(result.out))["title"], "来自共享容器");

    // No container at all is the provider's silent fallback, not a user error.
    const CommandRun none = run("HOME='" + (root / "nohome").string() + "'", "");
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.err, "");
}

}  // namespace
