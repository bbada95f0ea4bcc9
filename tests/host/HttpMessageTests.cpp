/*
 * Feeds request heads to parseRequestHead and compares the parsed parts, or expects an error in
 * their place. A head is passed as text without the blank line that ends it on the wire, and
 * serializedHead is checked by parsing what it wrote. The last test goes through a socket instead,
 * to see a running server give up on a head that has grown too long.
 */
#include "platform/host/HttpMessage.h"

#include "platform/host/HttpServer.h"
#include "tests/support/RawSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(HttpRequestHeadTest, ReadsTheRequestLineAndTheHeaders) {
    // Header names come back in lower case and values lose the spaces and tabs around them. The
    // question mark that splits the target belongs to neither path nor query.
    const Expected<HttpRequestHead> head = parseRequestHead(
        "POST /api/tap?surface=medium&x=1 HTTP/1.1\r\n"
        "Host: 127.0.0.1:8080\r\n"
        "Content-Type:application/json \t\r\n"
        "Content-Length: 27\r\n"
        "EXPECT: 100-continue\r\n"
        "X-Empty:");
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->request.method, "POST");
    EXPECT_EQ(head->request.path, "/api/tap");
    EXPECT_EQ(head->request.query, "surface=medium&x=1");
    EXPECT_EQ(head->request.headers, (Headers{{"host", "127.0.0.1:8080"},
                                              {"content-type", "application/json"},
                                              {"content-length", "27"},
                                              {"expect", "100-continue"},
                                              {"x-empty", ""}}));
    EXPECT_EQ(head->contentLength, 27u);
    EXPECT_TRUE(head->expectsContinue);
    EXPECT_TRUE(head->request.body.empty());
}

TEST(HttpRequestHeadTest, TakesHttp10AndTheLargestLengthAndARepeatedEqualLength) {
    const Expected<HttpRequestHead> old = parseRequestHead("GET / HTTP/1.0");
    ASSERT_TRUE(old) << old.error().message;
    EXPECT_EQ(old->request.path, "/");
    EXPECT_EQ(old->contentLength, 0u);
    EXPECT_FALSE(old->expectsContinue);

    // The name is spelled in two cases and still counts as one header given twice, which passes
    // because the values agree. Eighteen nines is the limit itself; the next number up is among
    // the refused heads below.
    const Expected<HttpRequestHead> largest = parseRequestHead(
        "PUT /x HTTP/1.1\r\nContent-Length: 999999999999999999\r\ncontent-length: 999999999999999999");
    ASSERT_TRUE(largest) << largest.error().message;
    EXPECT_EQ(largest->contentLength, maxHttpContentLength);
}

TEST(HttpRequestHeadTest, RefusesEveryOtherHeadWithAMessage) {
    const char* const heads[] = {
        "",
        "GET /",
        "GET  / HTTP/1.1",
        "GET / HTTP/1.1 extra",
        "GET / HTTP/2",
        "GET / http/1.1",
        "G(T / HTTP/1.1",
        "GET * HTTP/1.1",
        "GET http://127.0.0.1/ HTTP/1.1",
        "GET / HTTP/1.1\r\nno colon",
        "GET / HTTP/1.1\r\n: no name",
        "GET / HTTP/1.1\r\nBad Name: x",
        "GET / HTTP/1.1\r\nHost: a\r\n folded: onto the line before",
        "GET / HTTP/1.1\r\nHost: a\r\n\r\nX: after the blank line",
        "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2",
        "GET / HTTP/1.1\r\nContent-Length: 12a",
        "GET / HTTP/1.1\r\nContent-Length: -1",
        "GET / HTTP/1.1\r\nContent-Length: +1",
        "GET / HTTP/1.1\r\nContent-Length:",
        "GET / HTTP/1.1\r\nContent-Length: 1 2",
        // Nineteen digits would overflow once larger.
        "GET / HTTP/1.1\r\nContent-Length: 1000000000000000000",
    };
    for (const char* text : heads) {
        SCOPED_TRACE(text);
        const Expected<HttpRequestHead> head = parseRequestHead(text);
        // Stops at a head that parses, because error() is read next and has a meaning only for a
        // failed result.
        ASSERT_FALSE(head);
        EXPECT_FALSE(head.error().message.empty());
    }
}

// A NUL byte is no token character (the fuzzer's first find: it passed as one).
TEST(HttpRequestHeadTest, RefusesANulInAMethodOrAHeaderName) {
    using namespace std::string_literals;
    // The s suffix keeps the literal's full length. Built from a plain literal, the string would
    // end at the NUL, and "GE" would be refused for lacking a target, whatever the parser does
    // with NUL.
    for (const std::string& text : {"GE\0T / HTTP/1.1"s, "GET / HTTP/1.1\r\nAc\0cept: text/html"s}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(parseRequestHead(text));
    }
}

TEST(HttpRequestHeadTest, WritesTheHeadItReadsBackTheSame) {
    const Expected<HttpRequestHead> head =
        parseRequestHead("DELETE /a%20b?q=%3F HTTP/1.0\r\nX-A:1\r\nx-a:  2  \r\nContent-Length:  5");
    ASSERT_TRUE(head) << head.error().message;
    // HTTP/1.0 was read but 1.1 is written. Both x-a headers stay separate and in order, and
    // escapes stay undecoded: a decoded %3F would put a second question mark in the target.
    const std::string written = head->request.serializedHead();
    EXPECT_EQ(written, "DELETE /a%20b?q=%3F HTTP/1.1\r\nx-a: 1\r\nx-a: 2\r\ncontent-length: 5\r\n");

    const Expected<HttpRequestHead> again = parseRequestHead(written);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->request.method, head->request.method);
    EXPECT_EQ(again->request.path, head->request.path);
    EXPECT_EQ(again->request.query, head->request.query);
    EXPECT_EQ(again->request.headers, head->request.headers);
    EXPECT_EQ(again->contentLength, 5u);
}

}  // namespace

// A head that never ends is refused once it passes the limit, not held until the request's
// deadline: the server answers 431 while the client is still sending.
TEST(HttpServerTest, AHeadWithoutItsEndIsRefusedOnceItPassesTheLimit) {
    HttpServer::Options options;
    options.maxHeadBytes = 1024;
    options.requestDeadline = std::chrono::seconds(30);
    // The handler does not answer, so the 431 has to come from the server itself.
    auto server = HttpServer::start(
        options, {.screen = {}, .handle = [](const HttpRequest&, HttpServer::Responder) {}});
    ASSERT_TRUE(server) << server.error().message;
    RawSocket client((*server)->port());
    ASSERT_TRUE(client.connected());
    client.write("GET / HTTP/1.1\r\nX-Long: " + std::string(4096, 'a'));
    // Ten seconds is well short of the 30 second deadline, so an answer brought on by the deadline
    // would come too late to pass.
    client.readUntil("\r\n\r\n", std::chrono::seconds(10));
    EXPECT_EQ(client.received().substr(0, 12), "HTTP/1.1 431");
}
