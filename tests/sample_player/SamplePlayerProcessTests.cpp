// The built player as a host app: started beside a stand-in widget host, it is sent
// the taps a widget host sends and stopped with a signal.

#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/URL.h"
#include "shared/WidgetShared.h"
#include "shared/WidgetState.h"
#include "tests/hostkit/FakeHost.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The player's process with its standard output on a pipe.
class PlayerProcess : public ChildProcess {
public:
    // The program is fixed by SAMPLE_PLAYER_BINARY; a test chooses only the arguments.
    explicit PlayerProcess(std::vector<std::string> arguments)
        : ChildProcess(SAMPLE_PLAYER_BINARY, std::move(arguments)) {}
    bool running() const { return started(); }
};

// Gives each test its own temporary folder, with a runtime folder for the host's socket and a path
// for the container. The container is only named here, so creating it is left to the player.
class SamplePlayerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-spp-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // string and is read again afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_runtime = m_folder + "/run";
        // Access for the owner alone is a precondition of the other tests: the last one shows that
        // the player will not start in a folder with mode 0755.
        ASSERT_EQ(::mkdir(m_runtime.c_str(), 0700), 0);
        m_container = m_folder + "/container";
    }
    // The host and the player are locals of the test body, so both are gone before their folder is
    // removed.
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // A file that cannot be read gives a default WidgetState. Once read, its content is expected
    // to parse and decode, as both results are used unchecked.
    WidgetState stateOnDisk() {
        auto bytes = Data::contentsOf(URL::fileURL(m_container + "/widget_state.json"),
                                      WidgetShared::stateFileByteLimit);
        if (!bytes) return {};
        return WidgetState::decode(JSONSerialization::parse(bytes->text()).value()).value();
    }

    std::string m_folder, m_runtime, m_container;
};

TEST_F(SamplePlayerProcessTest, CarriesOutTapsAndEndsItsActivityWhenStopped) {
    // The socket exists before the player starts, so the connection can be made at once; the next
    // test covers the opposite order.
    FakeHost host(m_runtime + "/host.sock");
    PlayerProcess player({"--container", m_container, "--runtime-dir", m_runtime, "--dark"});
    ASSERT_TRUE(player.running());
    ASSERT_EQ(player.readLine(), "ready ep-lin-088");

    auto requested = host.waitFor(HostProtocol::Type::requestActivity);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0]["attributesType"], "PlaybackActivityAttributes");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(requested[0]["attributes"], (json{{"episodeId", "ep-lin-088"}}));
    auto first = PlaybackActivityAttributes::ContentState::decode(requested[0]["contentState"]);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->playing);
    EXPECT_TRUE(first->dark);
    EXPECT_EQ(host.receivedTypes().front(), "hello");

    // The tap on the widget's next button, as the widget host performs it.
    ASSERT_TRUE(host.ask(HostProtocol::performIntent("TovanaWidgetControlIntent", {{"command", "next"}})));
    EXPECT_EQ(player.readLine(), "command next");
    // The file is read without waiting, so the new state has to be on disk before the player
    // prints its line.
    EXPECT_EQ(stateOnDisk().id, "ep-lin-089");
    // The messages add up over the test: the count of 2 includes the first request, and the new
    // one is at index 1.
    requested = host.waitFor(HostProtocol::Type::requestActivity, 2);
    ASSERT_EQ(requested.size(), 2u);
    EXPECT_EQ(requested[1]["attributes"], (json{{"episodeId", "ep-lin-089"}}));
    auto ended = host.waitFor(HostProtocol::Type::endActivity);
    ASSERT_EQ(ended.size(), 1u);
    // The episode is part of the attributes, so a new episode brings a new activity and the one
    // for the old episode has to end.
    EXPECT_EQ(ended[0]["activityId"], requested[0]["activityId"]);
    EXPECT_FALSE(host.waitFor(HostProtocol::Type::reloadTimelines, 2).empty());

    ASSERT_TRUE(
        host.ask(HostProtocol::performIntent("TovanaLiveActivityControlIntent", {{"command", "toggle"}})));
    EXPECT_EQ(player.readLine(), "command toggle");
    auto updated = host.waitFor(HostProtocol::Type::updateActivity);
    // Exactly one update means that the earlier change of episode sent none; only the toggle
    // changes an activity in place.
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_FALSE(updated[0]["contentState"]["playing"].get<bool>());

    ASSERT_TRUE(host.ask(HostProtocol::openURL("tovana://player?id=ep-lin-089")));
    EXPECT_EQ(player.readLine(), "open tovana://player?id=ep-lin-089");

    // An exit status of 0 shows that the player handled the signal and left normally. Its last
    // line is still in the pipe and can be read after the exit.
    EXPECT_EQ(player.stop(SIGTERM), 0);
    EXPECT_EQ(player.readLine(), "stopped");
    ended = host.waitFor(HostProtocol::Type::endActivity, 2);
    ASSERT_EQ(ended.size(), 2u);
    // The activity of the second episode is ended this time, so no activity outlives the player.
    EXPECT_EQ(ended[1]["activityId"], requested[1]["activityId"]);
    EXPECT_FALSE(ended[1]["contentState"]["playing"].get<bool>());
    EXPECT_FALSE(stateOnDisk().playing);
}

TEST_F(SamplePlayerProcessTest, WaitsForAHostThatStartsLaterAndStopsOnInterrupt) {
    PlayerProcess player({"--container", m_container, "--runtime-dir", m_runtime, "--start-paused"});
    // The player reports ready although no host is listening yet, so a missing host must not hold
    // up its start.
    ASSERT_EQ(player.readLine(), "ready ep-lin-088");
    EXPECT_FALSE(stateOnDisk().playing);

    // The player is already running when the socket appears. It has to find the host by itself and
    // then send the request it could not deliver before.
    FakeHost host(m_runtime + "/host.sock");
    auto requested = host.waitFor(HostProtocol::Type::requestActivity);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_FALSE(requested[0]["contentState"]["playing"].get<bool>());
    EXPECT_EQ(player.stop(SIGINT), 0);
    EXPECT_EQ(host.waitFor(HostProtocol::Type::endActivity).size(), 1u);
}

TEST_F(SamplePlayerProcessTest, RefusesARuntimeFolderOthersCanEnter) {
    ASSERT_EQ(::chmod(m_runtime.c_str(), 0755), 0);
    // No host is started here either. The test above shows that this alone does not make the
    // player exit, which leaves the folder's mode as the cause.
    PlayerProcess player({"--container", m_container, "--runtime-dir", m_runtime});
    ASSERT_TRUE(player.running());
    // It exits by itself with an error; the signal only cleans up if it did not.
    EXPECT_FALSE(player.readLine(2000ms));
    EXPECT_EQ(player.stop(SIGKILL), 1);
}

}  // namespace
