/*
 * Runs a preview server over the fixture's host and talks to it on the loopback address, checking
 * what it shows, what it streams and what it refuses. Most tests call startPreview, which takes
 * the secret out of the printed address and sets up m_client as a browser already let in. Tests of
 * refusals use bare clients or raw sockets, so that they choose each credential and byte
 * themselves. Event streams are read on a second thread that shares a mutex-guarded buffer with
 * the test; the preview is stopped before that thread is joined.
 */
#include "tests/host/HostFixture.h"
#include "tests/support/RawSocket.h"

#include "platform/activitykit/ActivityCoder.h"
#include "platform/host/Base64.h"
#include "platform/host/FaceService.h"
#include "platform/host/HostLink.h"
#include "platform/host/PreviewServer.h"

#include <gmock/gmock.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

using namespace std::chrono_literals;

// A bare TCP connection to the preview that writes what it is told and reads what
// comes back, for requests no polite client would make.
using RawHttp = RawSocket;

// SetUp starts the host alone, and a test starts the preview itself because the server's bounds
// differ between them. m_client, m_token and m_cookie are derived from the running preview, so
// they are of no use before startPreview. The tick test starts its preview another way and fills
// in only m_preview and m_cookie.
class PreviewServerTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        // Written before the host starts, so that the title is there from its first read of the
        // state.
        writeState(stateTitled("第一集"));
        startHost();
    }
    // Port 0 lets the system pick a free port, so the real one has to be asked of the preview
    // afterwards. Bounds left out are the server's defaults.
    void startPreview(HttpServer::Options bounds = {}) {
        auto preview = PreviewServer::start(
            surfaces(),
            {.webDirectory = std::string(TOVANA_SOURCE_DIR) + "/web", .port = 0, .server = bounds});
        ASSERT_TRUE(preview) << preview.error().message;
        m_preview = std::move(*preview);
        const std::string url = m_preview->url();
        // Seven is the length of "?token=". The token is taken to run to the end of the address,
        // so a parameter added after it would end up in the secret.
        m_token = url.substr(url.find("?token=") + 7);
        m_cookie = m_preview->cookieName() + "=" + m_token;
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_preview->port());
        m_client->set_read_timeout(5, 0);
        // As a browser that opened the printed address asks: at the preview's own name.
        m_client->set_default_headers({{"Cookie", m_cookie}, {"Host", m_preview->host()}});
    }
    void TearDown() override {
        // Taken down in the reverse order of their start: the client, then the preview, then the
        // host whose surfaces the preview shows.
        m_client.reset();
        m_preview.reset();
        HostFixture::TearDown();
    }

    std::string host() const { return m_preview->host(); }
    // Reads the preview's event stream on a thread of its own, handing it each piece as it
    // comes until take returns false.
    std::thread readEvents(std::function<bool(std::string_view)> take) {
        // Get blocks for as long as the stream lasts, hence a thread and a client of its own. The
        // thread uses this and whatever take captured, so the caller has to join it before either
        // goes away; destroying a std::thread that is still joinable ends the program.
        return std::thread([this, take = std::move(take)] {
            httplib::Client events("127.0.0.1", m_preview->port());
            events.set_read_timeout(10, 0);
            events.set_default_headers({{"Cookie", m_cookie}, {"Host", host()}});
            // Returning false from the receiver makes httplib cancel the request. It is asked only
            // when data arrives, so a silent stream does not notice that take has had enough.
            events.Get("/events", [&](const char* data, std::size_t length) { return take({data, length}); });
        });
    }
    std::string loopback() const { return "127.0.0.1:" + std::to_string(m_preview->port()); }
    std::string origin() const { return "http://" + host(); }

    std::unique_ptr<PreviewServer> m_preview;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_token;
    std::string m_cookie;
};

TEST_F(PreviewServerTest, ServesThePageTheStateAndTheSurfaces) {
    startPreview();
    auto page = m_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_THAT(page->body, HasSubstr("app.js"));

    auto state = m_client->Get("/api/state");
    ASSERT_TRUE(state);
    const json described = json::parse(state->body);
    // The checks below go by position: the medium has to stay second, and the fourth has to be one
    // that needs an activity.
    ASSERT_EQ(described["surfaces"].size(), 8u);
    const json& medium = described["surfaces"][1];
    EXPECT_EQ(medium["name"], "medium");
    EXPECT_THAT(medium["label"].get<std::string>(), HasSubstr("第一集"));
    EXPECT_EQ(medium["buttons"].size(), 3u);
    EXPECT_EQ(described["surfaces"][3]["shown"], false) << "no activity runs yet";

    auto image = m_client->Get("/surface/medium.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_THAT(image->body, StartsWith("\x89PNG"));
    // Sent percent-encoded, which this client decodes again.
    EXPECT_THAT(image->get_header_value("X-Surface-Label"), HasSubstr("第一集, 测试播客"));
    // The surface is known but has nothing to show without an activity. Asked for alone that is a
    // 404; in the batch below it is an error in its own entry, and the others are still delivered.
    EXPECT_EQ(m_client->Get("/surface/lockScreen.png")->status, 404);

    // Several at once: a line listing them, then their bytes in that order.
    auto batch = m_client->Get("/api/surfaces?names=small,lockScreen,medium");
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->status, 200);
    // Only the first newline separates anything, since PNG data may hold that byte too. The JSON
    // before it therefore has to stay on one line.
    const std::size_t end = batch->body.find('\n');
    ASSERT_NE(end, std::string::npos);
    const json listed = json::parse(batch->body.substr(0, end))["surfaces"];
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["name"], "small");
    EXPECT_THAT(listed[1]["error"].get<std::string>(), HasSubstr("no Live Activity"));
    EXPECT_EQ(listed[2]["name"], "medium");
    EXPECT_THAT(listed[2]["label"].get<std::string>(), HasSubstr("第一集, 测试播客"));
    EXPECT_EQ(listed[2]["revision"], image->get_header_value("X-Surface-Revision"));
    // The lock screen failed and adds no bytes, so the medium follows the small directly. With the
    // newline at 200 and a small of 5000 bytes, the medium starts at 5201. The size check further
    // down shows that nothing comes after it.
    const std::size_t small = listed[0]["bytes"].get<std::size_t>();
    EXPECT_EQ(batch->body.substr(end + 1 + small), image->body)
        << "the medium's bytes come after the small's";
    EXPECT_EQ(batch->body.size(), end + 1 + small + listed[2]["bytes"].get<std::size_t>());
    // In turn: no name, a name twice, an unknown name, an empty name after the comma, and a query
    // that reads names=names=%20, whose value is no surface's name.
    for (const char* bad : {"", "medium,medium", "medium,nowhere", "medium,", "names=%20"}) {
        SCOPED_TRACE(bad);
        auto refused = m_client->Get(std::string("/api/surfaces?names=") + bad);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400);
        EXPECT_THAT(refused->body, HasSubstr("each once"));
    }
}

TEST_F(PreviewServerTest, DescribesTheSurfacesInWordsAtTheInstantAsked) {
    startPreview();
    // Gives the surfaces keyed by name, with the whole answer under "*" for the fields that belong
    // to no single surface. A failed request is recorded as a failure and gives an empty body, so
    // that nothing tries to parse a missing answer.
    const auto stateAt = [&](const std::string& query) {
        auto answer = m_client->Get("/api/state" + query);
        EXPECT_TRUE(answer && answer->status == 200);
        std::map<std::string, json> byName;
        const json body = answer ? json::parse(answer->body) : json::object();
        for (const json& surface : body.value("surfaces", json::array())) byName[surface["name"]] = surface;
        byName["*"] = body;
        return byName;
    };
    // Without an app, nothing can perform the buttons' intents.
    auto withoutApp = stateAt("");
    for (const json& button : withoutApp["medium"]["buttons"]) EXPECT_EQ(button["available"], false);

    // The last argument lists the intents this app performs, and with it connected the buttons
    // turn available. The activity it requests is what gives the lock screen something to show.
    FakeClient app(socket(), "app", "fake-player", "run-1",
                   {"TovanaLiveActivityControlIntent", "TovanaWidgetControlIntent"});
    ASSERT_TRUE(app.ask(HostProtocol::requestActivity("A-1", "PlaybackActivityAttributes",
                                                      readExample("attributes.json"),
                                                      readExample("state_playing.json"))));
    auto now = stateAt("");
    std::vector<std::string> names;
    for (const json& button : now["lockScreen"]["buttons"]) {
        names.push_back(button["name"]);
        EXPECT_EQ(button["available"], true);
    }
    // The platform's own words for the glyphs; an app's vocabulary may say more.
    EXPECT_EQ(names, (std::vector<std::string>{"Back", "Pause", "Forward"}));
    EXPECT_EQ(now["medium"]["lang"], "zh");
    ASSERT_TRUE(now["*"]["timeSpan"].is_object());

    // The instants are taken from the answer itself, so the checks hold whatever dates the example
    // state leads to.
    const Date start = *Date::fromISO8601(now["*"]["timeSpan"]["start"].get<std::string>());
    const Date end = *Date::fromISO8601(now["*"]["timeSpan"]["end"].get<std::string>());
    auto early = stateAt("?at=" + start.addingTimeInterval(60).iso8601());
    EXPECT_THAT(early["compactTrailing"]["description"].get<std::string>(), StartsWith("Time left "));
    EXPECT_NE(early["compactTrailing"]["description"], "Time left 0:00");
    EXPECT_THAT(early["lockScreen"]["description"].get<std::string>(), HasSubstr("Progress 2 %"));
    EXPECT_EQ(early["*"]["timeSpan"]["start"], now["*"]["timeSpan"]["start"])
        << "the span is taken as things stand now, whatever instant is shown";
    // The same instant as a browser's encodeURIComponent sends it.
    std::string encoded = start.addingTimeInterval(60).iso8601();
    // Turns 10:01:00 into 10%3A01%3A00. The replacement holds no colon, so searching from the
    // start again comes to an end.
    for (std::size_t colon = encoded.find(':'); colon != std::string::npos; colon = encoded.find(':'))
        encoded.replace(colon, 1, "%3A");
    EXPECT_EQ(stateAt("?at=" + encoded)["lockScreen"]["description"], early["lockScreen"]["description"]);

    auto ended = stateAt("?at=" + end.iso8601());
    // At the very end of the span the time left stops at zero while progress is full, so both ends
    // of the range are covered together with the early instant.
    EXPECT_EQ(ended["compactTrailing"]["description"], "Time left 0:00");
    EXPECT_THAT(ended["lockScreen"]["description"].get<std::string>(), HasSubstr("Progress 100 %"));
    // Symbol names such as pause.fill must not reach text meant to be read aloud. The "*" entry
    // passes through here as well; having no description of its own, it counts as an empty string.
    for (const auto& [name, surface] : ended)
        EXPECT_THAT(surface.value("description", std::string()), Not(HasSubstr(".fill"))) << name;

    auto image = m_client->Get("/surface/compactTrailing.png?at=" + end.iso8601());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->get_header_value("X-Surface-Label"), "Time left 0:00");
    // A word, a thirteenth month and an escape cut off after one digit. Each has to be refused
    // rather than answered as if no instant had been given.
    for (const char* bad : {"/api/state?at=soon", "/surface/lockScreen.png?at=2026-13-01T00:00:00Z",
                            "/api/state?at=2026-12-22T10%3"})
        EXPECT_EQ(m_client->Get(bad)->status, 400) << bad;
}

TEST_F(PreviewServerTest, TellsTheEventStreamOfEveryChange) {
    startPreview();
    // Guards received while the listener runs. The done flag is read outside the lock, which is
    // why it is atomic.
    std::mutex mutex;
    std::condition_variable arrived;
    std::string received;
    std::atomic<bool> done{false};
    std::thread listener = readEvents([&](std::string_view piece) {
        {
            std::lock_guard lock(mutex);
            received.append(piece);
        }
        arrived.notify_all();
        return !done.load();
    });
    // The versions told so far, in the order they came.
    const auto versions = [&] {
        // Reads received without locking, so the mutex must be held until the listener is joined;
        // the wait below calls it with the lock taken. stol stops at the first character that is
        // no digit, so data beginning {"version":12, gives 12.
        std::vector<long> told;
        const std::string marker = "event: changed\ndata: {\"version\":";
        for (std::size_t at = received.find(marker); at != std::string::npos;
             at = received.find(marker, at + 1))
            told.push_back(std::stol(received.substr(at + marker.size())));
        return told;
    };
    const auto waitForChanges = [&](std::size_t count) {
        // Counts all versions since the stream opened, not new ones. The predicate is tried before
        // the first sleep, so an event that came before the call is not missed.
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return versions().size() >= count; });
    };
    // The first says where things stand, as the stream opens.
    ASSERT_TRUE(waitForChanges(1));
    // The opening event makes one, so episode 2 brings the total to 2 and episode 4 to 4. Waiting
    // inside the loop keeps a change from being made before the last one was told, when a single
    // event might stand for both.
    for (int episode = 2; episode <= 4; ++episode) {
        writeState(stateTitled("第" + std::to_string(episode) + "集"));
        ASSERT_EQ(m_host->reloadTimelines(WidgetShared::widgetKind), WidgetHost::ReloadOutcome::reloaded);
        ASSERT_TRUE(waitForChanges(static_cast<std::size_t>(episode))) << "no event for episode " << episode;
    }
    // What changes nothing shown is not told: the next change is the next event.
    {
        FakeClient tool(socket(), "tool", "status", "1");
        ASSERT_TRUE(tool.ask(HostProtocol::status()));
    }
    writeState(stateTitled("第五集"));
    ASSERT_EQ(m_host->reloadTimelines(WidgetShared::widgetKind), WidgetHost::ReloadOutcome::reloaded);
    ASSERT_TRUE(waitForChanges(5));
    // The flag is looked at only when a piece arrives, so it may not be enough by itself. Stopping
    // the preview ends the stream, which lets Get return and the join finish. After the join,
    // received can be read without the mutex.
    done = true;
    m_preview->stop();
    listener.join();
    const std::vector<long> told = versions();
    // One as the stream opened, three for episodes 2 to 4 and one for the fifth. An event for the
    // tool's status request would make it six.
    ASSERT_EQ(told.size(), 5u) << received;
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i], told[i - 1]) << received;
    EXPECT_THAT(received, HasSubstr("\"hostReachable\":true"));
}

// A page that follows the clock is sent the pictures of what moves with each tick, and
// the preview asks its host for them once a tick, however many surfaces move.
TEST_F(PreviewServerTest, ATickBringsThePicturesOfWhatMovesForOneRequestToTheHost) {
    // The preview in this test stands on a HostLink attached to the host's socket, and faces
    // counts the requests it has answered. That count is how the test sees what a tick costs.
    FaceService faces(*m_host, AccessibilityVocabulary{});
    Expected<std::unique_ptr<HostLink>> link = HostLink::attach({.socketPath = socket(), .name = "preview"});
    ASSERT_TRUE(link) << link.error().message;
    FakeClient app(socket(), "app", "player", "run-1");
    json playing = readExample("state_playing.json");
    // Playback is anchored at the present, so that the activity is playing while the ticks are
    // being sent.
    playing["anchor"] = ActivityCoder::encodeDate(Date::now());
    ASSERT_TRUE(app.ask(HostProtocol::requestActivity("A-1", "PlaybackActivityAttributes",
                                                      readExample("attributes.json"), playing)));
    auto preview =
        PreviewServer::start(**link, {.webDirectory = std::string(TOVANA_SOURCE_DIR) + "/web", .port = 0});
    ASSERT_TRUE(preview) << preview.error().message;
    m_preview = std::move(*preview);
    const std::string url = m_preview->url();
    // startPreview is not used here, so the cookie that readEvents sends has to be put together by
    // hand.
    m_cookie = m_preview->cookieName() + "=" + url.substr(url.find("?token=") + 7);

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<json> ticks;
    std::vector<std::size_t> askedBy;  // the host's count of requests as each tick came
    std::string received;
    std::atomic<bool> done{false};
    std::thread listener = readEvents([&](std::string_view piece) {
        {
            std::lock_guard lock(mutex);
            received.append(piece);
            static constexpr std::string_view marker = "event: tick\ndata: ";
            // A piece may stop in the middle of an event, so text gathers until the blank line
            // that ends one. If only the marker has come, the loop breaks and the next piece
            // completes it.
            for (std::size_t at; (at = received.find(marker)) != std::string::npos;) {
                const std::size_t end = received.find("\n\n", at);
                if (end == std::string::npos) break;
                // Pushed together with the tick under one lock, so askedBy[i] is the count that
                // belongs to ticks[i].
                askedBy.push_back(faces.requestsAnswered());
                // The marker is 18 characters long: found at 100 with the blank line at 150, it
                // leaves 32 characters of JSON.
                ticks.push_back(json::parse(received.substr(at + marker.size(), end - at - marker.size())));
                // Drops the event with everything before it, including events of other kinds, so
                // the same tick is not found twice.
                received.erase(0, end + 2);
            }
        }
        arrived.notify_all();
        return !done.load();
    });
    // The outcome is kept and asserted only after the join. An ASSERT in between would return from
    // the test with the listener still running and its thread object about to be destroyed.
    bool threeTicks = false;
    {
        std::unique_lock lock(mutex);
        threeTicks = arrived.wait_for(lock, std::chrono::seconds(10), [&] { return ticks.size() >= 3; });
    }
    done = true;
    m_preview->stop();
    listener.join();
    ASSERT_TRUE(threeTicks) << received;
    // The surfaces that move with the clock while an activity plays, each with the bytes
    // a page asking for it at that second is given.
    std::set<std::string> moving;
    // The link belongs to the test and not to the preview, so it can still be asked after the
    // preview has stopped.
    Expected<json> state = (*link)->state((*link)->now());
    ASSERT_TRUE(state);
    for (const json& surface : (*state)["surfaces"])
        if (surface.value("timerDriven", false)) moving.insert(surface["name"].get<std::string>());
    // With a single moving surface, one request a tick would say nothing about whether they are
    // asked for together.
    ASSERT_GE(moving.size(), 2u);
    const json& tick = ticks.back();
    std::set<std::string> sent;
    for (const json& picture : tick["surfaces"]) {
        const std::string name = picture["name"].get<std::string>();
        SCOPED_TRACE(name);
        sent.insert(name);
        // Asks for the tick's own second, not the present one; a moving surface drawn later would
        // have other bytes.
        Expected<FaceSurface> asked = (*link)->surface(
            *surfaceNamed(name), Date::fromTimeIntervalSince1970(tick["time"].get<double>()), 0);
        ASSERT_TRUE(asked) << asked.error().message;
        Expected<Data> png = base64Decoded(picture["png"].get<std::string>());
        ASSERT_TRUE(png);
        EXPECT_TRUE(png->text() == asked->png->text());
        EXPECT_EQ(picture["revision"], asked->revision);
        EXPECT_EQ(picture["label"], asked->info["description"]);
    }
    // Comparing whole sets catches both a moving surface left out of the tick and a still one sent
    // for nothing.
    EXPECT_EQ(sent, moving);
    // One request a tick, for every moving surface together.
    EXPECT_EQ(askedBy[2] - askedBy[1], 1u) << "requests answered by the host between two ticks";
}

TEST_F(PreviewServerTest, RefusesRequestsFromOtherPagesAndNames) {
    startPreview();
    const std::string tap = R"({"surface": "medium", "x": 150, "y": 3})";
    // A browser lets any page post text/plain to another origin without asking first, while
    // application/json needs a preflight. The content type is therefore checked even where no
    // Origin is sent.
    const struct {
        const char* what;
        httplib::Headers headers;
        const char* contentType;
        int status;
    } cases[] = {
        {"its own page", {{"Origin", origin()}}, "application/json", 200},
        {"a page of the loopback address", {{"Origin", "http://" + loopback()}}, "application/json", 403},
        {"another page", {{"Origin", "http://example.com"}}, "application/json", 403},
        {"a form's content type", {}, "text/plain", 403},
        {"a name pointed at this address", {{"Host", "attacker.example:80"}}, "application/json", 403},
    };
    // Each case carries the right cookie, so a 403 can only come from the origin, the content type
    // or the host name.
    for (const auto& request : cases) {
        SCOPED_TRACE(request.what);
        httplib::Headers headers = request.headers;
        headers.emplace("Cookie", m_cookie);
        auto answer = m_client->Post("/api/tap", headers, tap, request.contentType);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, request.status) << answer->body;
    }
    // This read sends no Origin, so the Host name is the one sign that the page was reached by
    // another name. The correct cookie does not make up for it.
    httplib::Headers rebound{{"Host", "attacker.example"}, {"Cookie", m_cookie}};
    EXPECT_EQ(m_client->Get("/api/state", rebound)->status, 403);
}

TEST_F(PreviewServerTest, EveryRouteIsRefusedWithoutTheSecret) {
    startPreview();
    std::string wrong = m_token;
    // A last digit of 0 becomes 1 and any other becomes 0, so the token is sure to differ while
    // keeping its length. The refusal then rests on the value and not on the size.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const std::string name = m_preview->cookieName();
    const struct {
        const char* what;
        std::string query;
        std::string cookie;
    } credentials[] = {
        {"nothing", "", ""},
        {"a token one digit off", "?token=" + wrong, ""},
        {"a cookie one digit off", "", name + "=" + wrong},
        {"the token's first half", "?token=" + m_token.substr(0, 32), ""},
        {"the secret under another preview's cookie", "", "tovana_preview_1=" + m_token},
    };
    // The last path does not exist and is still answered 403, not 404: the secret is asked for
    // before the path is looked up, so the answer does not tell which files there are.
    const char* paths[] = {"/",          "/index.html",         "/app.js", "/style.css",
                           "/api/state", "/surface/medium.png", "/events", "/no-such-file"};
    httplib::Client bare("127.0.0.1", m_preview->port());
    bare.set_read_timeout(5, 0);
    for (const auto& given : credentials) {
        SCOPED_TRACE(given.what);
        // The host name is the right one throughout, which leaves the credential as the only thing
        // wrong.
        httplib::Headers headers{{"Host", host()}};
        if (!given.cookie.empty()) headers.emplace("Cookie", given.cookie);
        for (const char* path : paths) {
            auto answer = bare.Get((path + given.query).c_str(), headers);
            ASSERT_TRUE(answer) << path;
            EXPECT_EQ(answer->status, 403) << path;
            EXPECT_THAT(answer->body, HasSubstr("open the address it printed when it started")) << path;
        }
        // The tap has its proper origin and content type as well, so it too fails for the
        // credential alone.
        headers.emplace("Origin", origin());
        auto tap = bare.Post(("/api/tap" + given.query).c_str(), headers,
                             R"({"surface": "medium", "x": 150, "y": 3})", "application/json");
        ASSERT_TRUE(tap);
        EXPECT_EQ(tap->status, 403);
    }
    // None of the refused taps was carried out.
    EXPECT_EQ(json::parse(m_client->Get("/api/state")->body)["log"], json::array());
}

TEST_F(PreviewServerTest, ThePrintedAddressSetsACookieOfItsOwnNameAndShowsThePlainPage) {
    startPreview();
    const std::string url = m_preview->url();
    ASSERT_THAT(url, StartsWith(origin() + "/?token="));
    EXPECT_THAT(host(), ::testing::MatchesRegex("preview-[0-9a-f]{32}\\.localhost:[0-9]+"));
    EXPECT_EQ(m_token.size(), 64u);

    httplib::Client browser("127.0.0.1", m_preview->port());
    // Cutting the origin off the printed address leaves the /?token= part, which is what a browser
    // sends as its target.
    auto first = browser.Get(url.substr(origin().size()).c_str(), {{"Host", host()}});
    ASSERT_TRUE(first);
    // A 303 makes the browser fetch / with a plain GET. The secret moves from the address into the
    // cookie and does not stay in the address bar.
    EXPECT_EQ(first->status, 303);
    EXPECT_EQ(first->get_header_value("Location"), "/");
    const std::string cookie = first->get_header_value("Set-Cookie");
    // The semicolon shows that the value ends right after the full token and that attributes
    // follow.
    EXPECT_THAT(cookie, StartsWith(m_cookie + ";"));
    EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
    EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
    EXPECT_THAT(cookie, Not(HasSubstr("Domain"))) << "the cookie is its own name's alone";

    auto page = browser.Get("/", {{"Cookie", m_cookie}, {"Host", host()}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // At 127.0.0.1 (or localhost) a browser is sent to the preview's own name, and no
    // cookie is set: every server on that address would be sent it.
    for (const std::string& loopbackHost : {loopback(), "localhost:" + std::to_string(m_preview->port())}) {
        SCOPED_TRACE(loopbackHost);
        // The redirect keeps the token, because the cookie can only be set once the browser asks
        // at the preview's own name.
        auto atLoopback = browser.Get(url.substr(origin().size()).c_str(), {{"Host", loopbackHost}});
        ASSERT_TRUE(atLoopback);
        EXPECT_EQ(atLoopback->status, 303);
        EXPECT_EQ(atLoopback->get_header_value("Location"), url);
        EXPECT_FALSE(atLoopback->has_header("Set-Cookie"));
        EXPECT_EQ(browser.Get("/api/state", {{"Cookie", m_cookie}, {"Host", loopbackHost}})->status, 403)
            << "the secret as a cookie of the loopback address";
        // A client that is no browser may carry the token on any request instead.
        EXPECT_EQ(browser.Get(("/api/state?token=" + m_token).c_str(), {{"Host", loopbackHost}})->status,
                  200);
    }
    // Two previews started one after the other have different secrets and names.
    auto other = PreviewServer::start(surfaces(),
                                      {.webDirectory = std::string(TOVANA_SOURCE_DIR) + "/web", .port = 0});
    ASSERT_TRUE(other);
    EXPECT_NE((*other)->url().substr((*other)->url().find("?token=")), url.substr(url.find("?token=")));
    // "preview-" and 32 hex digits make 40 characters. The port is left out of the comparison, as
    // two running servers differ in it anyway.
    EXPECT_NE((*other)->host().substr(0, 40), host().substr(0, 40));
}

TEST_F(PreviewServerTest, HostileRequestsAreRefusedBeforeTheyCostAnything) {
    // Short bounds keep the test quick: half a second to finish a request, and room for two event
    // streams, which the next lines fill.
    startPreview({.requestDeadline = 500ms, .maxEventStreams = 2});
    // Ends after a header line without the blank line that closes a head. Each case adds that
    // itself, or leaves it out to stay unfinished.
    const std::string head = "Host: " + host() + "\r\nCookie: " + m_cookie + "\r\n";
    const std::string tapHead = "POST /api/tap HTTP/1.1\r\n" + head + "Origin: " + origin() +
                                "\r\nContent-Type: application/json\r\n";
    RawHttp streams[2]{RawHttp(m_preview->port()), RawHttp(m_preview->port())};
    for (RawHttp& stream : streams) {
        stream.write("GET /events HTTP/1.1\r\n" + head + "\r\n");
        // readUntil gives true once the peer has closed the connection. False therefore means that
        // the event came and the stream is still open.
        ASSERT_FALSE(stream.readUntil("event: changed", 5000ms));
    }
    // The bodies are announced but not sent, so the answer has to come from the head alone.
    // Without the secret the same length gets 403 instead of 413, which shows that the secret is
    // checked before the size. The unfinished head uses up the 500 ms deadline, and both streams
    // must outlive it for the last case to find no place left.
    const struct {
        const char* what;
        std::string bytes;
        // The status line the answer starts with; empty: closed without one.
        const char* answer;
    } cases[] = {
        {"a gigabyte body, announced but never sent", tapHead + "Content-Length: 1073741824\r\n\r\n",
         "HTTP/1.1 413"},
        {"the same without the secret",
         "POST /api/tap HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 1073741824\r\n\r\n",
         "HTTP/1.1 403"},
        {"a body in chunks", tapHead + "Transfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 501"},
        {"a head that never ends", "GET /api/state HTTP/1.1\r\n" + head, ""},
        {"a head over the limit", "GET / HTTP/1.1\r\nX-Filler: " + std::string(20000, 'x') + "\r\n\r\n",
         "HTTP/1.1 431"},
        {"no request line", "hello\r\n\r\n", "HTTP/1.1 400"},
        {"a third event stream", "GET /events HTTP/1.1\r\n" + head + "\r\n", "HTTP/1.1 503"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttp peer(m_preview->port());
        ASSERT_TRUE(peer.connected());
        peer.write(c.bytes);
        // Waits for the connection to close, so a peer that is answered but kept open fails as
        // well.
        EXPECT_TRUE(peer.readUntil("", 5000ms)) << "still open; got " << peer.received().substr(0, 200);
        EXPECT_THAT(peer.received(), StartsWith(c.answer));
        // Every string starts with an empty one, so the check above proves nothing for this case,
        // and silence has to be tested by itself.
        if (!*c.answer) {
            EXPECT_EQ(peer.received(), "");
        }
    }
    EXPECT_EQ(json::parse(m_client->Get("/api/state")->body)["log"], json::array());
}

TEST_F(PreviewServerTest, ThePageAndATapAreAnsweredWhileHundredsOfConnectionsAreHeld) {
    startPreview();
    // Half of them event streams of the owner's, half requests that never finish their
    // head: a server with a thread per connection would have none left.
    const std::string head = "Host: " + host() + "\r\nCookie: " + m_cookie + "\r\n";
    std::vector<std::unique_ptr<RawHttp>> held;
    // Even numbers open streams and odd ones leave their head unfinished, 150 of each.
    for (int i = 0; i < 300; ++i) {
        held.push_back(std::make_unique<RawHttp>(m_preview->port()));
        ASSERT_TRUE(held.back()->connected());
        held.back()->write(i % 2 == 0 ? "GET /events HTTP/1.1\r\n" + head + "\r\n"
                                      : "GET / HTTP/1.1\r\n" + head);
    }
    ASSERT_FALSE(held[0]->readUntil("event: changed", 5000ms));
    // 298 is the last even number, so the first and the last stream are both known to be served
    // before the page is asked for.
    ASSERT_FALSE(held[298]->readUntil("event: changed", 5000ms));

    // How fast is for bench/preview_held_connections; here it must only be answered
    // while every one of them is still held (they last 5 s).
    auto page = m_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The point is looked up from the button's intent instead of being fixed, so the tap still
    // lands on it if the layout moves.
    const Point toggle = buttonCentre(SurfaceKind::systemMedium, {{"command", "toggle"}});
    auto tap = m_client->Post("/api/tap", {{"Origin", origin()}},
                              json{{"surface", "medium"}, {"x", toggle.x}, {"y", toggle.y}}.dump(),
                              "application/json");
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->status, 200);
    // A 200 would also come for a tap beside the buttons; the hit shows that this one reached the
    // button's intent.
    EXPECT_EQ(json::parse(tap->body)["hit"], "intent");
}

}  // namespace
