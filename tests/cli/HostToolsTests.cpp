// The tools that talk to a running widget host: status, and tap --perform, against a
// real host with the sample player connected.

#include "tests/support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

using testing::HasSubstr;

namespace {

// Gives each test a runtime folder and a container of its own, so a host started by one test is
// not found by another. SetUp() starts no process; a test that needs the host and the player calls
// startHostAndPlayer().
class HostToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovana-host-tools-XXXXXX";
        m_root = ::mkdtemp(pattern);
        std::filesystem::create_directories(m_root / "run");
        // Sets the mode to exactly 0700, whatever the umask left when the folder was made.
        std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        std::filesystem::create_directories(m_root / "container");
    }
    void TearDown() override {
        // The player goes before the host it is connected to, and both go before the folder they
        // work in. In a test that started neither, the pointers are null and reset() does nothing.
        m_player.reset();
        m_host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    std::string runtime() const { return (m_root / "run").string(); }

    // The host, then the player, each ready once it says so.
    void startHostAndPlayer(bool verbose = false) {
        // Host and player get the same runtime folder and the same container, both below this
        // test's root.
        std::vector<std::string> arguments{"host", "--runtime-dir", runtime(), "--container",
                                           (m_root / "container").string()};
        if (verbose) arguments.push_back("-v");
        m_host = std::make_unique<ChildProcess>(programPath("tovana"), arguments);
        // Any status at all is enough here: it shows that the host answers, which the player needs
        // before it starts.
        ASSERT_TRUE(waitForStatus([](const nlohmann::json&) { return true; })) << m_host->errors();
        m_player =
            std::make_unique<ChildProcess>(programPath("tovana-sample-player"),
                                           std::vector<std::string>{"--runtime-dir", runtime(), "--container",
                                                                    (m_root / "container").string()});
        // The ready line is the player's own word. The wait after it makes sure that the host,
        // too, holds one app and one activity before a test asks about them.
        ASSERT_EQ(m_player->readLine(), "ready ep-lin-088") << m_player->errors();
        ASSERT_TRUE(waitForStatus([](const nlohmann::json& status) {
            return status["activities"].size() == 1 && status["apps"].size() == 1;
        })) << m_host->errors();
    }

    // Asks through the status command itself, up to 100 times with 100 ms after each failed try,
    // so it gives up after a little more than ten seconds. A failing command, output that is no
    // JSON object and an unmet condition all count as not yet.
    bool waitForStatus(const std::function<bool(const nlohmann::json&)>& condition) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const ProgramRun run = runProgram("tovana", {"status", "--json", "--runtime-dir", runtime()});
            if (run.status == 0) {
                const nlohmann::json status = nlohmann::json::parse(run.out, nullptr, false);
                if (status.is_object() && condition(status)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::filesystem::path m_root;
    std::unique_ptr<ChildProcess> m_host;
    std::unique_ptr<ChildProcess> m_player;
};

TEST_F(HostToolsTest, StatusWithoutAHostFailsWithOneLine) {
    // The runtime folder exists but no host was started in it, so the error is about the missing
    // answer and not about a missing folder.
    const ProgramRun run = runProgram("tovana", {"status", "--runtime-dir", runtime()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errorLines().size(), 1u) << run.err;
    EXPECT_THAT(run.err, HasSubstr("no widget host answers"));
}

TEST_F(HostToolsTest, StatusTellsTheAppsActivitiesAndWidgetsTheHostHolds) {
    startHostAndPlayer();
    const ProgramRun json = runProgram("tovana", {"status", "--json", "--runtime-dir", runtime()});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json status = nlohmann::json::parse(json.out);
    EXPECT_FALSE(status.contains("ok")) << "the transport's envelope is not the host's status";
    EXPECT_EQ(status["device"], "393x852@3");
    EXPECT_EQ(status["apps"][0]["name"], "tovana-sample-player");
    EXPECT_EQ(status["activities"][0]["attributes"]["episodeId"], "ep-lin-088");

    const ProgramRun text = runProgram("tovana", {"status", "--runtime-dir", runtime()});
    ASSERT_EQ(text.status, 0) << text.err;
    // The text stops before the process number, which differs from run to run.
    EXPECT_THAT(text.out, HasSubstr("apps: 1\n  tovana-sample-player (pid "));
    EXPECT_THAT(text.out, HasSubstr("activities: 1\n"));
    EXPECT_THAT(text.out, HasSubstr("TovanaContinueListening"));
    EXPECT_EQ(text.err, "");
}

TEST_F(HostToolsTest, TheHostLogsWithTimeAndLevelAndDebugLinesOnlyWhenVerbose) {
    // Expects a UTC time with milliseconds, one of four levels and the program's prefix.
    // regex_match() needs the whole line to fit, so stray text before the time fails as well.
    const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (debug|info|warning|error) tovana host: .+)");
    // Each round starts a new host and player in the same folders, first without -v and then with
    // it.
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "-v" : "quiet");
        startHostAndPlayer(verbose);
        m_player.reset();
        // The log is read after the host has ended, so lines written during its shutdown are
        // checked too. Stopping it with SIGTERM must count as a normal end with status 0.
        ASSERT_EQ(m_host->stop(SIGTERM), 0) << m_host->errors();
        const std::string log = m_host->errors();
        std::istringstream lines(log);
        for (std::string text; std::getline(lines, text);) EXPECT_TRUE(std::regex_match(text, line)) << text;
        // Compares whether the debug line was found with whether -v was given, so the line must be
        // there in the verbose round and absent in the quiet one.
        EXPECT_EQ(log.find(" debug tovana host: reload of the timelines of TovanaContinueListening") !=
                      std::string::npos,
                  verbose)
            << log;
        EXPECT_EQ(m_host->readLine(std::chrono::milliseconds(100)), std::nullopt)
            << "stdout holds only results";
        // Lets go of the finished host before the next round puts another in its place.
        m_host.reset();
    }
}

TEST_F(HostToolsTest, PerformedTapPrintsItsOutcomeAsJSON) {
    startHostAndPlayer();
    // Away from the buttons a tap opens the deep link in the app.
    const ProgramRun run = runProgram("tovana", {"tap", "widget", "--family", "medium", "--perform",
                                                 "--runtime-dir", runtime(), "--point", "20,20", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json outcome = nlohmann::json::parse(run.out);
    EXPECT_EQ(outcome["hit"], "link");
    EXPECT_EQ(outcome["performed"], true);
    EXPECT_EQ(outcome["performedBy"], "tovana-sample-player");
    // The player prints the link it was given, so this checks that the tap arrived in the app and
    // not only that the host reported it. The id is the episode from the player's ready line.
    EXPECT_EQ(m_player->readLineStarting("open "), "open tovana://player?id=ep-lin-088");
}

}  // namespace
