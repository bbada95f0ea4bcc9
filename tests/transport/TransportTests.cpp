/*
 * Runs a real server and real clients over a Unix socket in a scratch folder, and checks requests,
 * notifications, refusals, reconnects and timeouts. The fixture's handlers answer, keep or drop a
 * request by its type and record what they see; what they write is either atomic or guarded by
 * m_mutex, and tests wait for it before they look. Each test decides when the server starts, since
 * some need a client running or a socket file in place first. Bare sockets serve where a message
 * has to be malformed or the peer has to be another user.
 */
#include "platform/host/transport/TransportClient.h"
#include "platform/host/transport/TransportServer.h"
#include "tests/support/Eventually.h"
#include "tests/support/RawSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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

// A bare socket that writes and reads lines, as a tool typed by hand would.
class RawClient : public RawSocket {
public:
    using RawSocket::RawSocket;
    // Gives nullopt when no line came within the limit. A line that is not JSON makes parse throw,
    // which fails the test.
    std::optional<json> readMessage(std::chrono::milliseconds limit = 3000ms) {
        const std::optional<std::string> line = readLine(limit);
        if (!line) return std::nullopt;
        return json::parse(*line);
    }
};

// A server that answers "echo" with the message it got, leaves "drop" unanswered,
// and refuses every other type; it also remembers who connected and the notifications
// it got.
class TransportTest : public ::testing::Test {
protected:
    // Only picks the socket path. The server is left to startServer, so a test can arrange what is
    // there before it.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-tr-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_path = m_root + "/host.sock";
    }
    void TearDown() override {
        // The handlers capture this fixture, and the members they use are declared after m_server,
        // so they would be destroyed before it. Resetting here ends the server while those members
        // still exist.
        m_server.reset();
        std::filesystem::remove_all(m_root);
    }

    TransportServer::Handlers serverHandlers() {
        TransportServer::Handlers handlers;
        handlers.endpoint.connected = [this](ConnectionId id, const PeerCredentials&) {
            std::lock_guard lock(m_mutex);
            // Holds the newest connection only. Tests that address a client through it have a
            // single client connected at that point.
            m_lastConnection = id;
            ++m_connects;
        };
        handlers.endpoint.disconnected = [this](ConnectionId) { ++m_disconnects; };
        handlers.endpoint.request = [this](ConnectionId, const json& message, Responder responder) {
            const auto type = message.at("type").get<std::string>();
            if (type == "echo") {
                responder.reply({{"echo", message}});
            } else if (type == "hold") {
                std::lock_guard lock(m_mutex);
                // Keeping the responder keeps the request open. Letting it go unanswered, as
                // "drop" does, would end the request at once with an error.
                m_held.push_back(std::move(responder));
            } else if (type != "drop") {
                responder.fail("unknown message type " + type);
            }
        };
        handlers.endpoint.notification = [this](ConnectionId, const json& message) {
            std::lock_guard lock(m_mutex);
            m_notified.push_back(message);
        };
        handlers.refused = [this](const std::optional<PeerCredentials>& peer, const std::string&) {
            std::lock_guard lock(m_mutex);
            // Stays empty when the peer's credentials could not be told. The uid is stored under
            // the lock before the count goes up, so a test that has seen the count and then takes
            // the lock finds the uid.
            m_refusedUid = peer ? std::optional<uid_t>(peer->uid) : std::nullopt;
            ++m_refusals;
        };
        return handlers;
    }
    void startServer(TransportServer::Options options = {}) {
        auto server = TransportServer::listen(m_path, serverHandlers(), options);
        ASSERT_TRUE(server) << server.error().message;
        m_server = std::move(*server);
    }
    ConnectionId lastConnection() {
        std::lock_guard lock(m_mutex);
        return m_lastConnection;
    }

    std::string m_root;
    std::string m_path;
    std::unique_ptr<TransportServer> m_server;
    std::mutex m_mutex;
    // 0 stands for no connection yet; tests wait for it to change before they send from the
    // server.
    ConnectionId m_lastConnection = 0;
    std::atomic<int> m_connects{0};
    std::atomic<int> m_disconnects{0};
    std::atomic<int> m_refusals{0};
    std::optional<uid_t> m_refusedUid;
    std::vector<json> m_notified;
    // Requests of type "hold": never answered while the test runs.
    std::vector<Responder> m_held;
};

TEST_F(TransportTest, RequestsAreAnsweredBothWays) {
    startServer();
    TransportClient::Handlers handlers;
    handlers.request = [](ConnectionId, const json& message, Responder responder) {
        // Answered later from another thread, the way a host app answers an intent.
        std::thread([message, responder] {
            responder.reply({{"command", message["parameters"]["command"]}});
        }).detach();
    };
    TransportClient client(m_path, handlers);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.waitUntilConnected(3000ms));

    auto echoed = client.requestAndWait({{"type", "echo"}, {"kind", "K"}});
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ((*echoed)["echo"]["kind"], "K");
    // A refusal by the handler is still an answer: its text arrives unchanged as the error
    // message, and the code is answered rather than one of the connection failures.
    auto refused = client.requestAndWait({{"type", "nonsense"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "unknown message type nonsense");
    EXPECT_EQ(refused.error().code, TransportFailure::answered);
    // The handler lets its responder go without using it, and that alone sends the caller an
    // error. The code must be answered, not timedOut, so the 2000 ms are not what ends this wait.
    auto dropped = client.requestAndWait({{"type", "drop"}}, 2000ms);
    ASSERT_FALSE(dropped);
    EXPECT_NE(dropped.error().message.find("without an answer"), std::string::npos);
    EXPECT_EQ(dropped.error().code, TransportFailure::answered);

    // The id is recorded by the server's handler, which the client's own connected state says
    // nothing about.
    ASSERT_TRUE(eventually([&] { return lastConnection() != 0; }));
    auto answer = m_server->requestAndWait(
        lastConnection(), {{"type", "performIntent"}, {"parameters", {{"command", "next"}}}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ((*answer)["command"], "next");
}

TEST_F(TransportTest, UnreadableMessagesGetAnErrorAndTheConnectionKeepsWorking) {
    startServer();
    RawClient raw(m_path);
    ASSERT_TRUE(raw.connected());

    // One case for each way a line can be unusable: not JSON, 102400 characters long, JSON but no
    // object, no id, no type. Even the lines that carry no id to refer to get an error reply.
    const std::pair<std::string, std::string> cases[] = {
        {"{nope\n", "malformed message"},  {std::string(100 * 1024, 'x') + "\n", "too large"},
        {"[1, 2]\n", "not a JSON object"}, {"{\"type\": \"echo\"}\n", "no \"id\""},
        {"{\"id\": 3}\n", "no \"type\""},
    };
    // All cases share one connection and read one reply each. A second reply to any line would be
    // read as the next case's and fail on its text.
    for (const auto& [line, expected] : cases) {
        raw.write(line);
        auto reply = raw.readMessage();
        ASSERT_TRUE(reply) << expected;
        EXPECT_EQ((*reply)["type"], "reply");
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_NE((*reply)["error"].get<std::string>().find(expected), std::string::npos)
            << (*reply)["error"];
    }
    raw.write("{\"type\": \"echo\", \"id\": 5}\n");
    auto reply = raw.readMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], 5);
    EXPECT_EQ((*reply)["ok"], true);
}

TEST_F(TransportTest, NotificationsReachTheirHandlerAndAreNeverAnswered) {
    startServer();
    // Declared before the client, so they outlive it: its notification handler refers to both.
    std::mutex mutex;
    std::vector<json> heard;
    TransportClient::Handlers handlers;
    handlers.notification = [&](ConnectionId, const json& message) {
        std::lock_guard lock(mutex);
        heard.push_back(message);
    };
    TransportClient client(m_path, handlers);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.waitUntilConnected(3000ms));
    ASSERT_TRUE(eventually([&] { return lastConnection() != 0; }));
    // The id is put in to show that it is taken out: the client must see type, version and an
    // added notification flag, but no id 9.
    m_server->notify(lastConnection(), {{"type", "changed"}, {"version", 3}, {"id", 9}});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !heard.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(heard.front(), (json{{"type", "changed"}, {"version", 3}, {"notification", true}}));
    }

    // By hand: neither a notification the server takes nor ones that make no sense are
    // answered, so the first reply to come is the echo's.
    RawClient raw(m_path);
    ASSERT_TRUE(raw.connected());
    raw.write("{\"type\": \"ping\", \"notification\": true}\n");
    raw.write("{\"notification\": true}\n");
    raw.write("{\"type\": 7, \"notification\": true}\n");
    raw.write("{\"type\": \"ping\", \"notification\": true, \"id\": 4}\n");
    // Sent last on the same connection, so its reply shows two things: nothing before it was
    // answered, and the notifications ahead of it have been dealt with, so their count can be
    // checked without waiting.
    raw.write("{\"type\": \"echo\", \"id\": 5}\n");
    const std::optional<json> reply = raw.readMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], 5);
    std::lock_guard lock(m_mutex);
    // The two with a text type count, even the one that also carries an id. The one without a type
    // and the one whose type is 7 do not reach the handler.
    ASSERT_EQ(m_notified.size(), 2u);
    EXPECT_EQ(m_notified[0]["type"], "ping");
}

TEST_F(TransportTest, AnotherUsersConnectionIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    // A folder and socket that the other user can reach, so only the peer check stops it.
    ASSERT_EQ(::chmod(m_root.c_str(), 0755), 0);
    startServer({.socketMode = 0666});

    // The address and the request are made ready before the fork, because the child may not
    // allocate memory or take locks.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
    const char request[] = "{\"type\": \"echo\", \"id\": 1}\n";
    const pid_t child = ::fork();
    // The group is changed before the user: once setuid has given up root, setgid would no longer
    // be allowed.
    if (child == 0) {
        // Only async-signal-safe calls from here: the parent has threads.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        // The size leaves out the closing zero byte. The server may already have hung up, so the
        // result is ignored, and MSG_NOSIGNAL keeps a closed connection from killing the child
        // with SIGPIPE.
        [[maybe_unused]] auto sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        // poll also wakes for POLLIN when the other side closes, and recv then returns 0. If
        // nothing happens for 3 s the child exits with 1 as well.
        pollfd wait{fd, POLLIN, 0};
        char reply[256];
        // Closed without a word is the refusal; any reply is a failure.
        if (::poll(&wait, 1, 3000) == 1 && ::recv(fd, reply, sizeof reply, 0) <= 0) ::_exit(0);
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    // Polled with WNOHANG so that a stuck child cannot block the test. The 5 s limit leaves room
    // for the child's own wait of 3 s.
    ASSERT_TRUE(eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000ms));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user got a reply; 2: could not connect; 3: setuid";
    ASSERT_TRUE(eventually([&] { return m_refusals.load() == 1; }));
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_refusedUid, std::optional<uid_t>(65534));
    // A refused peer is never announced as connected.
    EXPECT_EQ(m_connects.load(), 0);
}

TEST_F(TransportTest, ClientReconnectsToARestartedServer) {
    std::atomic<int> clientConnects{0};
    TransportClient::Handlers handlers;
    handlers.connected = [&](ConnectionId) { ++clientConnects; };
    TransportClient client(m_path, handlers);
    // Started before any server: it keeps trying until one appears.
    ASSERT_TRUE(client.start());
    std::this_thread::sleep_for(250ms);
    EXPECT_FALSE(client.isConnected());
    startServer();
    ASSERT_TRUE(client.waitUntilConnected(3000ms));

    m_server.reset();
    ASSERT_TRUE(eventually([&] { return !client.isConnected(); }));
    EXPECT_FALSE(std::filesystem::exists(m_path)) << "the stopped server leaves no socket behind";
    // With no server the request has to fail, not wait for the reconnect.
    EXPECT_FALSE(client.requestAndWait({{"type", "echo"}}));

    startServer();
    ASSERT_TRUE(client.waitUntilConnected(3000ms));
    // The handler runs once for each connection made: one for the first server, one for the
    // restarted one. The failed attempts before and between them do not count.
    EXPECT_EQ(clientConnects.load(), 2);
    EXPECT_TRUE(client.requestAndWait({{"type", "echo"}}));
}

TEST_F(TransportTest, ServerServesARestartedClient) {
    startServer();
    {
        TransportClient first(m_path, {});
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(first.waitUntilConnected(3000ms));
        EXPECT_TRUE(first.requestAndWait({{"type", "echo"}}));
    }
    // Waits until the first client is gone from the server's list as well. Otherwise the count of
    // 1 at the end could be 2 for a moment.
    ASSERT_TRUE(eventually([&] { return m_disconnects.load() == 1 && m_server->connections().empty(); }));
    TransportClient second(m_path, {});
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.waitUntilConnected(3000ms));
    EXPECT_TRUE(second.requestAndWait({{"type", "echo"}}));
    EXPECT_EQ(m_server->connections().size(), 1u);
}

TEST_F(TransportTest, ListeningReplacesAStaleSocketButNotALiveOne) {
    // A socket file that nobody listens on, as a crashed host leaves it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
    // bind creates the file and close does not remove it. As listen was never called, a connection
    // attempt is refused, which marks the socket as stale.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    startServer();
    struct stat info {};
    ASSERT_EQ(::lstat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The first server still runs, so its socket must not be taken over. This case has its own
    // error code, which lets a caller tell it from other failures.
    auto second = TransportServer::listen(m_path, serverHandlers());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, ListenError::Code::anotherListens);
    EXPECT_NE(second.error().message.find("already listening"), std::string::npos);

    ::close(::creat((m_root + "/plain").c_str(), 0600));
    // A plain file at the path is not a stale socket, so listening fails instead of replacing it.
    auto plain = TransportServer::listen(m_root + "/plain", serverHandlers());
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().code, ListenError::Code::failed);
}

TEST_F(TransportTest, RequestsFailWhenNoReplyCanCome) {
    // Never started, so the request cannot have left this side, and undelivered has to say so.
    TransportClient idle(m_path, {}, {.reconnect = false});
    auto offline = idle.requestAndWait({{"type", "echo"}});
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().code, TransportFailure::notConnected);
    EXPECT_TRUE(offline.error().undelivered());

    startServer();
    // A client that takes requests and never answers them.
    std::mutex heldMutex;
    std::vector<Responder> held;
    TransportClient::Handlers handlers;
    handlers.request = [&](ConnectionId, const json&, Responder responder) {
        std::lock_guard lock(heldMutex);
        // The copy outlives the handler call. Without it the server would be told at once that
        // there is no answer, and neither the timeout nor the closed connection would be tested.
        held.push_back(responder);
    };
    TransportClient client(m_path, handlers);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.waitUntilConnected(3000ms));
    ASSERT_TRUE(eventually([&] { return lastConnection() != 0; }));

    auto late = m_server->requestAndWait(lastConnection(), {{"type", "performIntent"}}, 200ms);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, TransportFailure::timedOut);
    EXPECT_EQ(late.error().message, "no reply within 200 ms");

    std::optional<Reply> outcome;
    std::atomic<bool> called{false};
    m_server->request(lastConnection(), {{"type", "openURL"}}, [&](Reply reply) {
        // The outcome is stored before the flag is set, so once the test sees called it can read
        // outcome without a lock.
        outcome = std::move(reply);
        called = true;
    });
    // The two are the request that timed out above and this one. Waiting for both makes sure the
    // second has reached the client before it stops, so it fails for a closed connection.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(heldMutex);
        return held.size() == 2;
    }));
    // The responders are still in held, so the failure comes from the connection closing and not
    // from a responder being let go.
    client.stop();
    ASSERT_TRUE(eventually([&] { return called.load(); }));
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error().code, TransportFailure::connectionClosed);
    EXPECT_EQ(outcome->error().message, "the connection closed before the reply");
}

// A request the client's own thread writes has no timer of the loop's: it is still told
// it timed out, on time, and one asked with less time after it first.
TEST_F(TransportTest, ARequestWrittenByTheCallersThreadStillTimesOut) {
    startServer();
    TransportClient client(m_path, {}, {.reconnect = false});
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.waitUntilConnected(3000ms));
    std::mutex mutex;
    std::vector<std::pair<std::string, Reply>> told;
    // The name is captured by value because the callback runs long after ask has returned. The
    // "hold" type keeps the server from answering, which leaves the timeout as the expected end.
    const auto ask = [&](const std::string& name, std::chrono::milliseconds timeout) {
        client.request(
            {{"type", "hold"}},
            [&, name](Reply reply) {
                std::lock_guard lock(mutex);
                told.emplace_back(name, std::move(reply));
            },
            timeout);
    };
    const auto started = std::chrono::steady_clock::now();
    ask("long", 1500ms);
    // Asked second but due first, at about 300 ms against 1500 ms. A client that only watched the
    // deadline of the earlier request would report them in the wrong order.
    ask("short", 300ms);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return told.size() == 2;
    }));
    // Well above the 1500 ms of the longer request, to allow for a slow machine, yet low enough to
    // catch a timeout that comes far too late.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4000ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(told[0].first, "short");
    EXPECT_EQ(told[1].first, "long");
    for (const auto& [name, reply] : told) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().code, TransportFailure::timedOut);
    }
}

}  // namespace
