// A caller that waits for a reply. What that can break: messages that arrive during the
// wait (they must reach the loop once each and in order, those before the reply before
// it returns), a peer that hangs up, a reply that comes too late, callers that wait at
// once, and a stop while a caller waits.

#include "platform/host/transport/TransportClient.h"
#include "platform/host/transport/TransportServer.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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

namespace {

std::vector<int> upTo(int count) {
    std::vector<int> numbers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) numbers[static_cast<std::size_t>(i)] = i;
    return numbers;
}

// The server answers:
//   echo                  with the message it got;
//   pushes {before, after, bytes, from}
//                         with pushes numbered from `from` (requests of type "push",
//                         padded to `bytes`) before and after its reply;
//   hold {ms}             after ms, from another thread;
//   hangUp {before}       by closing the connection after that many pushes.
// The client records the pushes it is asked to handle, in order.
class SynchronousRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-sync-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        TransportServer::Handlers handlers;
        handlers.endpoint.request = [this](ConnectionId connection, const json& message,
                                           Responder responder) {
            const auto type = message.at("type").get<std::string>();
            const auto push = [&](int n, std::size_t bytes) {
                m_server->request(connection, {{"type", "push"}, {"n", n}, {"pad", std::string(bytes, 'p')}},
                                  nullptr);
            };
            const int from = message.value("from", 0);
            const int before = message.value("before", 0);
            const auto bytes = message.value("bytes", std::size_t(0));
            if (type == "echo") {
                responder.reply({{"echo", message}});
            } else if (type == "pushes") {
                for (int i = 0; i < before; ++i) push(from + i, bytes);
                responder.reply({{"echo", message}});
                for (int i = 0; i < message.value("after", 0); ++i) push(from + before + i, bytes);
            } else if (type == "hold") {
                ++m_holds;
                std::thread([responder, message] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(message.value("ms", 0)));
                    responder.reply({{"echo", message}});
                }).detach();
            } else if (type == "hangUp") {
                for (int i = 0; i < before; ++i) push(from + i, bytes);
                m_server->close(connection);
            }
        };
        auto server = TransportServer::listen(m_root + "/host.sock", std::move(handlers));
        ASSERT_TRUE(server) << server.error().message;
        m_server = std::move(*server);

        TransportClient::Handlers client;
        client.request = [this](ConnectionId, const json& message, Responder responder) {
            {
                std::lock_guard lock(m_mutex);
                m_pushes.push_back(message.at("n").get<int>());
            }
            responder.reply();
        };
        client.disconnected = [this] { ++m_disconnects; };
        m_client = std::make_unique<TransportClient>(m_root + "/host.sock", std::move(client));
        ASSERT_TRUE(m_client->start());
        ASSERT_TRUE(m_client->waitUntilConnected(3000ms));
    }
    void TearDown() override {
        m_client.reset();
        m_server.reset();
        std::filesystem::remove_all(m_root);
    }

    std::vector<int> pushes() {
        std::lock_guard lock(m_mutex);
        return m_pushes;
    }

    std::string m_root;
    std::unique_ptr<TransportServer> m_server;
    std::unique_ptr<TransportClient> m_client;
    std::mutex m_mutex;
    std::vector<int> m_pushes;
    std::atomic<int> m_disconnects{0};
    std::atomic<int> m_holds{0};  // hold requests the server has received
};

TEST_F(SynchronousRequestTest, MessagesAroundTheReplyAreHandledOnceInOrderAndThoseBeforeItFirst) {
    struct Case {
        int before, after;
        std::size_t bytes;  // large pushes come in several reads, the reply among them
    };
    const Case cases[] = {{1, 0, 0}, {0, 3, 0}, {5, 5, 0}, {3, 3, 20 * 1024}, {40, 2, 3000}};
    int sent = 0;
    for (const Case& c : cases) {
        auto reply = m_client->requestAndWait({{"type", "pushes"},
                                               {"before", c.before},
                                               {"after", c.after},
                                               {"bytes", c.bytes},
                                               {"from", sent}});
        ASSERT_TRUE(reply) << reply.error().message;
        // Everything sent ahead of the reply was handled before it was returned.
        const auto handled = pushes();
        ASSERT_GE(handled.size(), std::size_t(sent + c.before)) << c.before << " before";
        sent += c.before + c.after;
        // What came after it still reaches the loop, once, in order.
        ASSERT_TRUE(eventually([&] { return pushes().size() >= std::size_t(sent); }));
        EXPECT_EQ(pushes(), upTo(sent));
    }
    // The loop reads the socket again once the caller is done: a push with no request
    // waiting arrives.
    ASSERT_TRUE(eventually([&] { return !m_server->connections().empty(); }));
    m_server->request(m_server->connections().front(), {{"type", "push"}, {"n", sent}}, nullptr);
    ASSERT_TRUE(eventually([&] { return pushes().size() == std::size_t(sent + 1); }));
    EXPECT_EQ(pushes(), upTo(sent + 1));
}

TEST_F(SynchronousRequestTest, AnAsynchronousReplyReadByAWaitingCallerReachesItsHandlerOnce) {
    std::atomic<int> calls{0};
    std::optional<Expected<json>> outcome;
    m_client->request({{"type", "hold"}, {"ms", 50}, {"mark", "async"}}, [&](Expected<json> reply) {
        outcome = std::move(reply);
        ++calls;
    });
    ASSERT_TRUE(m_client->waitUntilWritten(3000ms));
    // Waits past the asynchronous reply, which this caller reads off the socket.
    auto reply = m_client->requestAndWait({{"type", "hold"}, {"ms", 300}, {"mark", "sync"}});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ((*reply)["echo"]["mark"], "sync");
    // It came first, so it was handled before this reply was returned.
    EXPECT_EQ(calls.load(), 1);
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ((**outcome)["echo"]["mark"], "async");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(SynchronousRequestTest, APeerThatHangsUpMidWaitFailsTheWaitAndWhatItSentFirstIsHandled) {
    std::optional<Reply> pending;
    std::atomic<bool> failed{false};
    m_client->request({{"type", "hold"}, {"ms", 2000}}, [&](Reply reply) {
        pending = std::move(reply);
        failed = true;
    });
    ASSERT_TRUE(m_client->waitUntilWritten(3000ms));
    auto reply = m_client->requestAndWait({{"type", "hangUp"}, {"before", 3}, {"bytes", 4000}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, TransportFailure::connectionClosed);
    EXPECT_EQ(reply.error().message, "the connection closed before the reply");
    EXPECT_TRUE(reply.error().undelivered());
    // The loop closes the connection: the asynchronous request fails once, the pushes
    // read before the end are handled, and the client connects again.
    ASSERT_TRUE(eventually([&] { return failed.load(); }));
    EXPECT_EQ(pending->error().code, TransportFailure::connectionClosed);
    // (Small enough that the server's socket takes them all before it closes.)
    ASSERT_TRUE(eventually([&] { return pushes().size() == 3u; })) << pushes().size();
    EXPECT_EQ(pushes(), upTo(3));
    EXPECT_EQ(m_disconnects.load(), 1);
    ASSERT_TRUE(eventually([&] { return m_client->isConnected(); }));
    EXPECT_TRUE(m_client->requestAndWait({{"type", "echo"}}));
}

TEST_F(SynchronousRequestTest, AReplyAfterTheTimeoutIsDroppedAndTheNextRequestGetsItsOwn) {
    auto late = m_client->requestAndWait({{"type", "hold"}, {"ms", 300}, {"mark", "late"}}, 50ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, TransportFailure::timedOut);
    EXPECT_EQ(late.error().message, "no reply within 50 ms");
    EXPECT_FALSE(late.error().undelivered());
    // The late reply arrives while this one waits, and is not taken for its answer.
    auto next = m_client->requestAndWait({{"type", "hold"}, {"ms", 500}, {"mark", "next"}});
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ((*next)["echo"]["mark"], "next");
    // Nor is it handed to the request handler.
    EXPECT_TRUE(pushes().empty());
    EXPECT_EQ(m_disconnects.load(), 0);
}

TEST_F(SynchronousRequestTest, CallersWaitingAtOnceEachGetTheirOwnReply) {
    constexpr int callers = 4, requests = 50;
    std::atomic<int> wrong{0}, errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < requests; ++i) {
                const std::string mark = std::to_string(t) + "/" + std::to_string(i);
                // Some of them hold the socket a while, so the others find it taken.
                json message = i % 10 == 0 ? json{{"type", "hold"}, {"ms", 20}} : json{{"type", "echo"}};
                message["mark"] = mark;
                auto reply = m_client->requestAndWait(message);
                if (!reply)
                    ++errors;
                else if ((*reply)["echo"]["mark"] != mark)
                    ++wrong;
            }
        });
    // Pushes arrive meanwhile, and are all handled, in order.
    ASSERT_TRUE(eventually([&] { return !m_server->connections().empty(); }));
    for (int n = 0; n < 100; ++n)
        m_server->request(m_server->connections().front(), {{"type", "push"}, {"n", n}}, nullptr);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_TRUE(eventually([&] { return pushes().size() >= 100u; }));
    EXPECT_EQ(pushes(), upTo(100));
}

TEST_F(SynchronousRequestTest, AnswersWrittenFromWorkerThreadsArriveWholeAndOnce) {
    // A client that answers on worker threads, as an app performs its intents, while the
    // loop answers every third request itself.
    TransportClient::Handlers handlers;
    handlers.request = [](ConnectionId, const json& message, Responder responder) {
        const int n = message.at("n").get<int>();
        const std::string pad(static_cast<std::size_t>(n * 97 % 5000), 'w');
        if (n % 3 == 0) return responder.reply({{"n", n}, {"pad", pad}});
        std::thread([responder, n, pad] { responder.reply({{"n", n}, {"pad", pad}}); }).detach();
    };
    TransportClient worker(m_root + "/host.sock", handlers);
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(worker.waitUntilConnected(3000ms));
    ASSERT_TRUE(eventually([&] { return m_server->connections().size() == 2; }));
    const ConnectionId connection = m_server->connections().back();

    constexpr int count = 300;
    std::mutex mutex;
    std::vector<int> answers(count, 0);
    std::atomic<int> failures{0};
    for (int n = 0; n < count; ++n)
        m_server->request(connection, {{"type", "push"}, {"n", n}}, [&, n](Expected<json> reply) {
            if (!reply || (*reply)["n"] != n) ++failures;
            std::lock_guard lock(mutex);
            ++answers[static_cast<std::size_t>(n)];
        });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return std::count(answers.begin(), answers.end(), 0) == 0;
    }));
    EXPECT_EQ(failures.load(), 0);
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), count);
}

TEST_F(SynchronousRequestTest, StoppingTheClientEndsAWait) {
    std::optional<Reply> reply;
    std::thread waiter([&] { reply = m_client->requestAndWait({{"type", "hold"}, {"ms", 20000}}, 20000ms); });
    ASSERT_TRUE(eventually([&] { return m_holds.load() == 1; }));
    const auto stopped = std::chrono::steady_clock::now();
    m_client->stop();
    waiter.join();
    ASSERT_TRUE(reply);
    ASSERT_FALSE(*reply);
    // The caller's own side stopped: the same failure however far the request had got.
    EXPECT_EQ(reply->error().code, TransportFailure::shutDown);
    EXPECT_FALSE(reply->error().undelivered());
    // Long before its 20 s were up.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 10000ms);
}

}  // namespace
