/*
 * Runs the app's side of the host connection against a FakeHost over a socket in a temporary
 * folder. Messages go both ways: reloads and activity records travel to the host, while intents
 * and links come back and are handled on the main actor. The connection, the activity registry and
 * the widget center are shared by the whole process, so the fixture gives each test its own folder
 * and empties that shared state afterwards. Messages arrive asynchronously, so tests wait for a
 * number of them before looking; the first on each connection is the hello.
 */
#include "intents/ControlIntents.h"
#include "platform/appintents/MainActor.h"
#include "platform/appintents/MainActorThread.h"
#include "platform/host/kit/Activity.h"
#include "platform/host/kit/ActivityRegistry.h"
#include "platform/host/kit/HostApplication.h"
#include "platform/host/kit/HostConnection.h"
#include "platform/host/kit/WidgetCenter.h"
#include "platform/host/transport/HostProtocol.h"
#include "shared/WidgetCommandCenter.h"
#include "tests/hostkit/FakeHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using nlohmann::json;

// A small attributes type of the test's own, in the global namespace so that its
// default type name is plain.
struct ChapterAttributes {
    // The part that changes while an activity runs. Updates and ends carry only this, whereas the
    // attributes go out once, with the request.
    struct ContentState {
        std::string chapter;
        std::int64_t positionMs;
        static Expected<ContentState> decode(const json& value) {
            // Both keys are checked before they are read, since operator[] on a const json has no
            // defined result for a missing key.
            if (!value.is_object() || !value.contains("chapter") || !value.contains("positionMs"))
                return Error{"keyNotFound"};
            return ContentState{value["chapter"].get<std::string>(), value["positionMs"].get<std::int64_t>()};
        }
        json encode() const { return {{"chapter", chapter}, {"positionMs", positionMs}}; }
        bool operator==(const ContentState&) const = default;
    };
    std::string bookId;
    static Expected<ChapterAttributes> decode(const json& value) {
        if (!value.is_object() || !value.contains("bookId")) return Error{"keyNotFound: bookId"};
        return ChapterAttributes{value["bookId"].get<std::string>()};
    }
    json encode() const { return {{"bookId", bookId}}; }
};

// A specialization has to be declared before anything instantiates std::hash for this type, so it
// stands ahead of the first use of Activity.
template <>
struct std::hash<ChapterAttributes::ContentState> {
    std::size_t operator()(const ChapterAttributes::ContentState& state) const {
        // Built from the same two fields that operator== compares, so equal states hash alike;
        // different states may still collide.
        return std::hash<std::string>{}(state.chapter) ^ std::hash<std::int64_t>{}(state.positionMs);
    }
};

namespace {

class HostKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so the pattern must be a
        // writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-kit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // The app is given only the folder, so this file name must be the one the connection looks
        // for there.
        m_socket = m_folder + "/host.sock";
    }
    void TearDown() override {
        // Activities are ended first because an end may itself leave a record behind; draining the
        // registry before this would let that record through to the next test.
        for (auto& activity : Activity<ChapterAttributes>::activities()) (void)activity.end();
        HostConnection::shared().disconnect();
        // An end that found no host is kept for the next connection: the next test's.
        (void)ActivityRegistry::shared().takeReplay();
        (void)WidgetCenter::shared().takePendingReloads();
        std::filesystem::remove_all(m_folder);
    }
    // connect returns without a host being there, hence the separate wait. A failed ASSERT leaves
    // only this helper, not the test that called it.
    void connectApp() {
        ASSERT_TRUE(HostConnection::shared().connect({.runtimeDirectory = m_folder, .appName = "kit-test"}));
        ASSERT_TRUE(HostConnection::shared().waitUntilConnected(3000ms));
    }

    std::string m_folder;
    std::string m_socket;
};

TEST_F(HostKitTest, ReloadsAndActivityRecordsReachTheHostInTheirEncoding) {
    // The host must be listening before connectApp, whose wait would otherwise run out after three
    // seconds.
    FakeHost host(m_socket);
    connectApp();

    WidgetCenter::shared().reloadTimelines("TovanaContinueListening");
    WidgetCenter::shared().reloadAllTimelines();
    const ChapterAttributes book{"book-7"};
    const ChapterAttributes::ContentState first{"一", 0};
    const ChapterAttributes::ContentState second{"二", 61'000};
    auto activity = Activity<ChapterAttributes>::request(book, first);
    ASSERT_TRUE(activity) << activity.error().message;
    EXPECT_EQ(activity->activityState(), ActivityState::active);
    ASSERT_TRUE(activity->update(second));
    EXPECT_EQ(activity->content(), second);
    // Ends with a state other than the current one, so the record shows that the final state
    // passed in is what gets sent.
    ASSERT_TRUE(activity->end(first));
    EXPECT_EQ(activity->activityState(), ActivityState::ended);
    EXPECT_FALSE(activity->update(second)) << "an ended activity takes no updates";

    // The hello, two reloads, the request, one update and the end make six. The update refused
    // after the end sends nothing.
    ASSERT_TRUE(host.waitForCount(6));
    const std::string id = activity->id();
    const auto messages = host.received();
    EXPECT_EQ(messages[0]["type"], "hello");
    EXPECT_EQ(messages[0]["role"], "app");
    EXPECT_EQ(messages[0]["name"], "kit-test");
    EXPECT_EQ(messages[0]["protocol"], HostProtocol::version);
    EXPECT_TRUE(messages[0]["intentTypes"].is_array());
    // FakeHost::received drops the request ids, so the messages can be compared whole with what
    // HostProtocol builds, in the order of the calls.
    const std::vector<json> expected = {
        HostProtocol::reloadTimelines("TovanaContinueListening"),
        HostProtocol::reloadAllTimelines(),
        HostProtocol::requestActivity(id, "ChapterAttributes", book.encode(), first.encode()),
        HostProtocol::updateActivity(id, second.encode()),
        HostProtocol::endActivity(id, first.encode()),
    };
    EXPECT_EQ(std::vector<json>(messages.begin() + 1, messages.end()), expected);
}

TEST_F(HostKitTest, RecordsTheHostCouldNotTakeAreRefusedBeforeSending) {
    FakeHost host(m_socket);
    connectApp();
    // The state is small and the book id is 5,000 characters long, so the error must name the
    // attributes as the part that is too big.
    auto huge = Activity<ChapterAttributes>::request({std::string(5000, 'x')}, {"一", 0});
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().message.find("attributes"), std::string::npos) << huge.error().message;
    EXPECT_TRUE(Activity<ChapterAttributes>::activities().empty());
    // Only the hello went out.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(host.receivedTypes(), std::vector<std::string>{"hello"});
}

TEST_F(HostKitTest, PerformIntentCallsTheCommandHandlerOnTheMainActor) {
    // Must come before connecting, because the hello carries the list of intent types.
    registerControlIntents();
    // The test's own thread blocks in ask, so main-actor work needs this other thread to run on.
    MainActorThread mainActor;
    std::atomic<int> calls{0};
    // These plain optionals rely on the order of the reply: the handler fills them before it is
    // sent, and the test reads them after ask returns.
    std::optional<std::thread::id> handlerThread;
    std::optional<WidgetCommand> received;
    // Installed from main-actor work, as the app does at start-up.
    MainActor::perform([&] {
        WidgetCommandCenter::setHandler([&](WidgetCommand command) {
            handlerThread = std::this_thread::get_id();
            received = command;
            ++calls;
        });
    });
    std::optional<std::thread::id> linkThread;
    std::optional<std::string> link;
    HostApplication::setOpenURLHandler([&](const URL& url) {
        linkThread = std::this_thread::get_id();
        link = url.absoluteString();
    });

    FakeHost host(m_socket);
    connectApp();
    // Being connected on the app's side doesn't mean that the host has recorded the hello yet.
    ASSERT_TRUE(host.waitForCount(1));
    // JSON arrays compare element by element, so the order of the names is checked too.
    EXPECT_EQ(host.received()[0]["intentTypes"],
              (json{"TovanaLiveActivityControlIntent", "TovanaWidgetControlIntent"}));

    auto performed =
        host.ask(HostProtocol::performIntent("TovanaWidgetControlIntent", {{"command", "next"}}));
    ASSERT_TRUE(performed) << performed.error().message;
    // The reply comes only after the handler returned.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(received, WidgetCommand::next);
    EXPECT_EQ(handlerThread, mainActor.threadId());

    // A text that is no command performs and calls nothing, as the intent itself decides.
    EXPECT_TRUE(
        host.ask(HostProtocol::performIntent("TovanaLiveActivityControlIntent", {{"command", "skip"}})));
    EXPECT_EQ(calls.load(), 1);

    // One message for each way to be refused: an intent that isn't registered, a missing field, a
    // text that is no URL and an unknown type. Each must be answered with an error rather than
    // left to time out, and only the telling part of the wording is matched.
    const std::pair<json, std::string> refusals[] = {
        {HostProtocol::performIntent("NoSuchIntent", json::object()), "NoSuchIntent"},
        {{{"type", "performIntent"}}, "intentType"},
        {HostProtocol::openURL("no url"), "not a URL"},
        {{{"type", "dance"}}, "unknown message type dance"},
    };
    for (const auto& [message, expected] : refusals) {
        auto refused = host.ask(message);
        ASSERT_FALSE(refused) << message;
        EXPECT_NE(refused.error().message.find(expected), std::string::npos) << refused.error().message;
    }

    ASSERT_TRUE(host.ask(HostProtocol::openURL("tovana://player?id=ep42")));
    EXPECT_EQ(link, "tovana://player?id=ep42");
    EXPECT_EQ(linkThread, mainActor.threadId());
    // With the handler removed, a well-formed link is refused for lack of a handler, a different
    // error from the malformed one above.
    HostApplication::setOpenURLHandler(std::nullopt);
    auto unopened = host.ask(HostProtocol::openURL("tovana://player"));
    ASSERT_FALSE(unopened);
    EXPECT_EQ(unopened.error().message, "the app opens no links");

    // The handler refers to locals of this test, so it is taken out before they go.
    MainActor::perform([] { WidgetCommandCenter::setHandler(std::nullopt); });
}

TEST_F(HostKitTest, ARestartedHostIsToldTheLastStateOfEveryRunningActivity) {
    // Optional so that the host can be destroyed midway, and built in place because its mutex and
    // atomic can't be moved.
    std::optional<FakeHost> first(std::in_place, m_socket);
    connectApp();
    auto playing = Activity<ChapterAttributes>::request({"book-1"}, {"一", 0});
    auto finished = Activity<ChapterAttributes>::request({"book-2"}, {"九", 5});
    ASSERT_TRUE(playing && finished);
    ASSERT_TRUE(playing->update({"二", 30'000}));
    // The hello, two requests and one update. Waiting for them keeps the shutdown below from
    // overtaking a message.
    ASSERT_TRUE(first->waitForCount(4));

    first.reset();
    // The calls that follow must find the connection already lost, or they could still be sent
    // towards the old host.
    ASSERT_TRUE(eventually([] { return !HostConnection::shared().isConnected(); }));
    // While the host is away: an activity ends, the state moves on, a reload is asked for.
    ASSERT_TRUE(finished->end());
    ASSERT_TRUE(playing->update({"三", 90'000}));
    WidgetCenter::shared().reloadTimelines("TovanaContinueListening");

    // Listening on the same path is enough: the app reconnects by itself, with no second call to
    // connect.
    FakeHost second(m_socket);
    ASSERT_TRUE(HostConnection::shared().waitUntilConnected(3000ms));
    ASSERT_TRUE(second.waitForCount(4));
    const auto messages = second.received();
    // Exactly the hello, the end, one request and one reload. The new host never knew the running
    // activity, so it gets a request under the old id holding the latest state, 90'000, and no
    // trace of the earlier 0 and 30'000.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0]["type"], "hello");
    EXPECT_EQ(messages[1], HostProtocol::endActivity(finished->id()));
    EXPECT_EQ(messages[2],
              HostProtocol::requestActivity(playing->id(), "ChapterAttributes", json{{"bookId", "book-1"}},
                                            json{{"chapter", "三"}, {"positionMs", 90'000}}));
    EXPECT_EQ(messages[3], HostProtocol::reloadTimelines("TovanaContinueListening"));
}

TEST_F(HostKitTest, AnActivityRequestedBeforeTheHostRunsIsShownWhenItComes) {
    // Not connectApp, which waits for a connection that can't exist yet.
    ASSERT_TRUE(HostConnection::shared().connect({.runtimeDirectory = m_folder}));
    auto early = Activity<ChapterAttributes>::request({"book-3"}, {"序", 0});
    ASSERT_TRUE(early) << early.error().message;
    FakeHost host(m_socket);
    // The hello, then the request kept from before the host was there, under the id the app
    // already handed out.
    ASSERT_TRUE(host.waitForCount(2));
    EXPECT_EQ(host.received()[1]["activityId"], early->id());
}

}  // namespace
