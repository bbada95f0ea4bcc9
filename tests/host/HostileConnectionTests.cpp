// Peers on the host's socket that are not friendly: silent, half-spoken, out of turn,
// idle or greedy. Each must cost the host little and keep no one else out.

#include "tests/host/HostFixture.h"
#include "tests/support/RawSocket.h"

#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/host/kit/Activity.h"
#include "platform/host/kit/HostConnection.h"

#include <gmock/gmock.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// A bare connection to the host that writes what it is told and reads whole lines.
using RawPeer = RawSocket;

using HostileConnectionTest = HostFixture;

std::string line(const json& message) {
    return message.dump() + "\n";
}

TEST_F(HostileConnectionTest, PeersThatDoNotSpeakInTurnAreClosed) {
    startHost([](WidgetHost::Options& options) {
        options.helloDeadline = 300ms;
        options.toolIdleTimeout = 400ms;
    });
    struct Case {
        const char* name;
        std::string bytes;
        bool closed;
        // A text the host's answer holds; empty: it answers nothing.
        const char* answer;
    };
    const json status = {{"type", "status"}, {"id", 1}};
    const json tap = {{"type", "tap"}, {"id", 1}, {"surface", "medium"},
                      {"x", 10},       {"y", 10}, {"perform", true}};
    json toolHello = HostProtocol::hello("tool", "idle tool", "t");
    toolHello["id"] = 1;
    json appHello = HostProtocol::hello("app", "quiet-player", "run-1");
    appHello["id"] = 1;
    const std::vector<Case> cases = {
        {"silent", "", true, ""},
        {"half a line, never ended", R"({"type": "hello", "role": "ap)", true, ""},
        {"status before hello", line(status), true, "say hello first"},
        {"tap before hello", line(tap), true, "say hello first"},
        {"tool that says hello and then nothing", line(toolHello), true, "\"ok\":true"},
        {"app that says hello and stays", line(appHello), false, "\"ok\":true"},
    };
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (const Case& c : cases) {
        peers.push_back(std::make_unique<RawPeer>(socket()));
        ASSERT_TRUE(peers.back()->connected()) << c.name;
        peers.back()->write(c.bytes);
    }
    // Far past both limits, on a loaded machine too; the app must still be there then.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(peers[i]->closedWithin(c.closed ? 5000ms : 1500ms), c.closed) << c.name;
        if (*c.answer)
            EXPECT_THAT(peers[i]->received(), HasSubstr(c.answer)) << c.name;
        else
            EXPECT_EQ(peers[i]->received(), "") << c.name;
    }
}

TEST_F(HostileConnectionTest, RestartedPlayerGetsInWhileSilentPeersHoldEverySlot) {
    startHost();
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (std::size_t i = 0; i < TransportServer::Options{}.maxConnections; ++i) {
        silent.push_back(std::make_unique<RawPeer>(socket()));
        ASSERT_TRUE(silent.back()->connected());
    }
    ASSERT_TRUE(eventually([&] { return m_host->status()["apps"].empty(); }));

    // The player's client retries as the kit's does. It takes a silent one's slot at
    // once; at the latest, it is in once they are closed at the hello deadline (3 s).
    // The margin is for a loaded machine.
    TransportClient::Handlers handlers;
    std::unique_ptr<TransportClient> player;
    handlers.connected = [&](ConnectionId) { player->send(HostProtocol::hello("app", "player", "run-2")); };
    player = std::make_unique<TransportClient>(socket(), std::move(handlers));
    ASSERT_TRUE(player->start());
    EXPECT_TRUE(eventually([&] { return m_host->status()["apps"].size() == 1; }, 15000ms));
    player->stop();
}

TEST_F(HostileConnectionTest, RunningActivitiesPerAppAreCapped) {
    startHost();
    FakeClient app(socket(), "app", "greedy-player", "run-1");
    const json attributes = readExample("attributes.json");
    const json state = readExample("state_playing.json");
    const auto request = [&](const std::string& id) {
        return app.ask(HostProtocol::requestActivity(id, "PlaybackActivityAttributes", attributes, state));
    };
    const std::size_t cap = HostProtocol::maxRunningActivitiesPerApp;
    for (std::size_t i = 0; i < cap; ++i) ASSERT_TRUE(request("A-" + std::to_string(i)));

    Expected<json> refused = request("A-over");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, HasSubstr("too many Live Activities"));
    // Repeating a running one adds none; another app has room of its own; ending one
    // makes room again.
    EXPECT_TRUE(request("A-0"));
    FakeClient other(socket(), "app", "other-player", "run-1");
    EXPECT_TRUE(
        other.ask(HostProtocol::requestActivity("B-0", "PlaybackActivityAttributes", attributes, state)));
    ASSERT_TRUE(app.ask(HostProtocol::endActivity("A-1")));
    EXPECT_TRUE(request("A-over"));
    EXPECT_EQ(m_host->activities().activities().size(), cap + 2);
}

TEST_F(HostileConnectionTest, TheKitReportsTheCapAsAFailure) {
    startHost();
    ASSERT_TRUE(HostConnection::shared().connect({.runtimeDirectory = m_runtime, .appName = "kit-player"}));
    ASSERT_TRUE(eventually([&] { return !m_host->status()["apps"].empty(); }));
    const auto state = *PlaybackActivityAttributes::ContentState::decode(readExample("state_playing.json"));
    std::vector<Activity<PlaybackActivityAttributes>> started;
    for (std::size_t i = 0; i < HostProtocol::maxRunningActivitiesPerApp; ++i) {
        auto activity = Activity<PlaybackActivityAttributes>::request(
            PlaybackActivityAttributes("ep-" + std::to_string(i)), state);
        ASSERT_TRUE(activity) << activity.error().message;
        started.push_back(*activity);
    }
    auto refused =
        Activity<PlaybackActivityAttributes>::request(PlaybackActivityAttributes("ep-over"), state);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, HasSubstr("too many Live Activities"));
    for (auto& activity : started) activity.end();
    HostConnection::shared().disconnect();
}

TEST_F(HostileConnectionTest, StatusAnswersHoweverMuchTheHostHolds) {
    startHost();
    // Two apps whose hellos nearly fill a line each: together far past one line's limit.
    std::vector<std::string> manyTypes;
    for (int i = 0; i < 1200; ++i) manyTypes.push_back("SomeRatherLongIntentTypeName" + std::to_string(i));
    FakeClient first(socket(), "app", "first", "run-1", manyTypes);
    FakeClient second(socket(), "app", "second", "run-1", manyTypes);
    ASSERT_TRUE(eventually([&] { return m_host->status()["apps"].size() == 2; }));
    ASSERT_GT(m_host->status().dump().size(), MessageCodec::maxMessageBytes);

    FakeClient tool(socket(), "tool", "status tool", "t");
    Expected<json> status = tool.ask(HostProtocol::status());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ((*status)["apps"].size(), 2u);
}

}  // namespace
