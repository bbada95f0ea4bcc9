#include "tests/host/HostFixture.h"

#include "platform/host/PreviewServer.h"

#include <gmock/gmock.h>
#include <httplib.h>

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

class PreviewServerTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        writeState(stateTitled("第一集"));
        startHost();
        auto preview = PreviewServer::start(
            *m_host, {.webDirectory = std::string(TOVANA_SOURCE_DIR) + "/web", .port = 0});
        ASSERT_TRUE(preview) << preview.error().message;
        m_preview = std::move(*preview);
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_preview->port());
        m_client->set_read_timeout(5, 0);
    }
    void TearDown() override {
        m_client.reset();
        m_preview.reset();
        HostFixture::TearDown();
    }

    std::unique_ptr<PreviewServer> m_preview;
    std::unique_ptr<httplib::Client> m_client;
};

TEST_F(PreviewServerTest, ServesThePageTheStateAndTheSurfaces) {
    auto page = m_client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_THAT(page->body, HasSubstr("app.js"));

    auto state = m_client->Get("/api/state");
    ASSERT_TRUE(state);
    const json described = json::parse(state->body);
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
    EXPECT_EQ(m_client->Get("/surface/lockScreen.png")->status, 404);
}

TEST_F(PreviewServerTest, TellsTheEventStreamOfEveryChange) {
    std::string received;
    std::thread listener([&] {
        httplib::Client events("127.0.0.1", m_preview->port());
        events.set_read_timeout(5, 0);
        events.Get("/events", [&](const char* data, std::size_t length) {
            received.append(data, length);
            // The first "changed" says where things stand; the second follows the reload.
            std::size_t count = 0;
            for (std::size_t at = received.find("event: changed"); at != std::string::npos;
                 at = received.find("event: changed", at + 1))
                ++count;
            return count < 2;
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    writeState(stateTitled("第二集"));
    ASSERT_TRUE(m_host->reloadTimelines("TovanaContinueListening"));
    listener.join();
    EXPECT_THAT(received, HasSubstr("event: changed\ndata: {\"version\":"));
}

TEST_F(PreviewServerTest, RefusesRequestsFromOtherPagesAndNames) {
    const std::string tap = R"({"surface": "medium", "x": 150, "y": 3})";
    const struct {
        const char* what;
        httplib::Headers headers;
        const char* contentType;
        int status;
    } cases[] = {
        {"its own page",
         {{"Origin", "http://127.0.0.1:" + std::to_string(m_preview->port())}},
         "application/json",
         200},
        {"another page", {{"Origin", "http://example.com"}}, "application/json", 403},
        {"a form's content type", {}, "text/plain", 403},
        {"a name pointed at this address", {{"Host", "attacker.example:80"}}, "application/json", 403},
    };
    for (const auto& request : cases) {
        SCOPED_TRACE(request.what);
        auto answer = m_client->Post("/api/tap", request.headers, tap, request.contentType);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, request.status) << answer->body;
    }
    httplib::Headers rebound{{"Host", "attacker.example"}};
    EXPECT_EQ(m_client->Get("/api/state", rebound)->status, 403);
}

}  // namespace
