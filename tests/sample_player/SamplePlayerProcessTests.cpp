// The built player as a host app: started beside a stand-in widget host, it is sent
// the taps a widget host sends and stopped with a signal.

#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "shared/WidgetShared.h"
#include "shared/WidgetState.h"
#include "tests/hostkit/FakeHost.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. posix_spawn gets it below, so the player inherits
// the test's environment unchanged.
extern char** environ;

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The player's process with its standard output on a pipe.
class PlayerProcess {
public:
    // When the pipe or the spawn fails, m_pid stays or becomes -1 and running() answers false; a
    // test that needs the process asserts that first.
    explicit PlayerProcess(std::vector<std::string> arguments) {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard output becomes the pipe's write end, and the read end is closed
        // there because only the test reads.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        // argv[0] is by convention the program itself. It goes in before the pointers are taken,
        // since an insertion moves the strings.
        arguments.insert(arguments.begin(), SAMPLE_PLAYER_BINARY);
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, SAMPLE_PLAYER_BINARY, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The test's own write end is closed just above. While it stayed open, read() could not
        // report the end of the output once the player exits, and readLine() would wait out its
        // limit.
        m_output = pipeFds[0];
    }
    ~PlayerProcess() {
        // After stop() has reaped the child its pid may belong to another process, so it must not
        // be signalled again. The test for a positive pid matters too: kill() with -1 addresses
        // every process the caller may signal.
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0) ::close(m_output);
    }
    bool running() const { return m_pid > 0; }

    // The next line the player printed, or none within the time.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = 3000ms) {
        // Fixed once for the whole call, so output that trickles in without a newline cannot
        // extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // The buffer is searched before polling, because one read may bring several lines.
            // Those after the first stay in m_buffer for the next calls.
            if (auto newline = m_buffer.find('\n'); newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{m_output, POLLIN, 0};
            // The remaining time is tested before poll(), which takes a negative timeout as
            // waiting without end.
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char chunk[1024];
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            // Zero is the end of the output. A last piece without a newline stays in m_buffer and
            // is not returned as a line.
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // The exit status after a signal, or none when it did not end in time.
    std::optional<int> stop(int signal, std::chrono::milliseconds limit = 5000ms) {
        ::kill(m_pid, signal);
        int status = 0;
        // With WNOHANG, waitpid() gives 0 while the player still runs, so the condition holds only
        // once the player has ended and been reaped.
        if (!eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, limit))
            return std::nullopt;
        m_exited = true;
        // A death by signal is kept apart from an ordinary exit: SIGKILL is 9 and gives 137, while
        // a player that returns 1 gives 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    bool m_exited = false;
    std::string m_buffer;
};

// Each test gets a folder of its own, with a runtime folder for the host's socket and a path for
// the container, so runs do not meet in each other's files.
class SamplePlayerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's in place, which is why the pattern is a
        // modifiable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-spp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_runtime = m_folder + "/run";
        // Mode 0700 lets only the owner enter. The last test widens it and expects the player to
        // refuse.
        ASSERT_EQ(::mkdir(m_runtime.c_str(), 0700), 0);
        // Only the path is set here; the folder is not created before the player gets it.
        m_container = m_folder + "/container";
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A state file that cannot be read gives a default WidgetState, with an empty id and playing
    // false.
    WidgetState stateOnDisk() {
        auto bytes = Data::contentsOf(URL::fileURL(m_container + "/widget_state.json"),
                                      WidgetShared::stateFileByteLimit);
        if (!bytes) return {};
        return WidgetState::decode(JSONSerialization::parse(bytes->text()).value()).value();
    }

    std::string m_folder, m_runtime, m_container;
};

TEST_F(SamplePlayerProcessTest, CarriesOutTapsAndEndsItsActivityWhenStopped) {
    FakeHost host(m_runtime + "/host.sock");
    PlayerProcess player({"--container", m_container, "--runtime-dir", m_runtime, "--dark"});
    ASSERT_TRUE(player.running());
    // Waiting for this line keeps the test from going on before the player has started up.
    ASSERT_EQ(player.readLine(), "ready ep-lin-088");

    auto requested = host.waitFor(HostProtocol::Type::requestActivity);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0]["attributesType"], "PlaybackActivityAttributes");
    EXPECT_EQ(requested[0]["attributes"], (json{{"episodeId", "ep-lin-088"}}));
    auto first = PlaybackActivityAttributes::ContentState::decode(requested[0]["contentState"]);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->playing);
    EXPECT_TRUE(first->dark);
    // The greeting has to come before the activity request, so it is the first message the host
    // received.
    EXPECT_EQ(host.receivedTypes().front(), "hello");

    // The tap on the widget's next button, as the widget host performs it.
    ASSERT_TRUE(host.ask(HostProtocol::performIntent("TovanaWidgetControlIntent", {{"command", "next"}})));
    EXPECT_EQ(player.readLine(), "command next");
    // stateOnDisk() does not wait. The check relies on the player having written the file by the
    // time it printed the command.
    EXPECT_EQ(stateOnDisk().id, "ep-lin-089");
    // The host keeps counting from the start: the first request is still in the list, and the new
    // one is at index 1.
    requested = host.waitFor(HostProtocol::Type::requestActivity, 2);
    ASSERT_EQ(requested.size(), 2u);
    EXPECT_EQ(requested[1]["attributes"], (json{{"episodeId", "ep-lin-089"}}));
    auto ended = host.waitFor(HostProtocol::Type::endActivity);
    ASSERT_EQ(ended.size(), 1u);
    // The new episode ends the activity of the old one, matched here by the id its request
    // carried.
    EXPECT_EQ(ended[0]["activityId"], requested[0]["activityId"]);
    EXPECT_FALSE(host.waitFor(HostProtocol::Type::reloadTimelines, 2).empty());

    ASSERT_TRUE(
        host.ask(HostProtocol::performIntent("TovanaLiveActivityControlIntent", {{"command", "toggle"}})));
    EXPECT_EQ(player.readLine(), "command toggle");
    auto updated = host.waitFor(HostProtocol::Type::updateActivity);
    ASSERT_EQ(updated.size(), 1u);
    // The first activity was playing and the step to the next episode did not pause it, so one
    // toggle pauses.
    EXPECT_FALSE(updated[0]["contentState"]["playing"].get<bool>());

    ASSERT_TRUE(host.ask(HostProtocol::openURL("tovana://player?id=ep-lin-089")));
    EXPECT_EQ(player.readLine(), "open tovana://player?id=ep-lin-089");

    // Status 0 shows that the player handled the signal and returned; dying of SIGTERM, which is
    // 15, would give 143.
    EXPECT_EQ(player.stop(SIGTERM), 0);
    // stop() reads no output, so the last line is still in the pipe and can be fetched after the
    // process is gone.
    EXPECT_EQ(player.readLine(), "stopped");
    ended = host.waitFor(HostProtocol::Type::endActivity, 2);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[1]["activityId"], requested[1]["activityId"]);
    EXPECT_FALSE(ended[1]["contentState"]["playing"].get<bool>());
    EXPECT_FALSE(stateOnDisk().playing);
}

// The player comes up with no socket to connect to, prints its ready line all the same, and has to
// deliver its activity request once the host appears.
TEST_F(SamplePlayerProcessTest, WaitsForAHostThatStartsLaterAndStopsOnInterrupt) {
    PlayerProcess player({"--container", m_container, "--runtime-dir", m_runtime, "--start-paused"});
    ASSERT_EQ(player.readLine(), "ready ep-lin-088");
    EXPECT_FALSE(stateOnDisk().playing);

    FakeHost host(m_runtime + "/host.sock");
    auto requested = host.waitFor(HostProtocol::Type::requestActivity);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_FALSE(requested[0]["contentState"]["playing"].get<bool>());
    // Dying of SIGINT, which is 2, would give 130 instead of 0.
    EXPECT_EQ(player.stop(SIGINT), 0);
    EXPECT_EQ(host.waitFor(HostProtocol::Type::endActivity).size(), 1u);
}

TEST_F(SamplePlayerProcessTest, RefusesARuntimeFolderOthersCanEnter) {
    // 0755 lets group and others list and enter the folder.
    ASSERT_EQ(::chmod(m_runtime.c_str(), 0755), 0);
    PlayerProcess player({"--container", m_container, "--runtime-dir", m_runtime});
    ASSERT_TRUE(player.running());
    // It exits by itself with an error; the signal only cleans up if it did not.
    EXPECT_FALSE(player.readLine(2000ms));
    // A child that has exited keeps its pid and status until it is reaped, so the signal changes
    // nothing and its own status 1 comes back. A player still running would give 137.
    EXPECT_EQ(player.stop(SIGKILL), 1);
}

}  // namespace
