/*
 * Checks the two steps that turn a byte stream into messages: the framer cuts chunks into lines
 * under a byte limit, and the codec parses, classifies and writes the JSON objects those lines
 * carry. The framing tests share one helper that replays chunks through a new framer, so no state
 * passes from case to case. The codec tests call static functions on literal inputs, and for long
 * texts they take the plain JSON parser's result as the expected one.
 */
#include "platform/foundation/JSON.h"
#include "platform/host/transport/LineFramer.h"
#include "platform/host/transport/MessageCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds the chunks in order and writes what came out: each line as itself, each
// overlong line as "<too long>".
std::vector<std::string> frame(std::size_t limit, const std::vector<std::string>& chunks,
                               std::size_t* buffered = nullptr) {
    LineFramer framer(limit);
    std::vector<std::string> out;
    for (const auto& chunk : chunks)
        framer.feed(chunk, [&](LineFramer::Event event, std::string_view text) {
            out.push_back(event == LineFramer::Event::line ? std::string(text) : "<too long>");
        });
    // Read only after the last chunk, so it counts the bytes the framer still holds for a line
    // without an end.
    if (buffered) *buffered = framer.buffered();
    return out;
}

struct FramingCase {
    // Printed when a case fails, to tell the table's rows apart.
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

// The limit is 8 bytes, counted without the line ending. In the last case "123456" fits, "789012"
// brings the line to 12 and triggers the one report, and everything up to the newline after "9" is
// dropped, so "ok" comes out whole.
TEST(LineFramer, CutsLinesAcrossChunksAndSkipsOverlongOnes) {
    const std::vector<FramingCase> cases = {
        {"two lines in one chunk", {"ab\ncd\n"}, {"ab", "cd"}},
        {"a line split over chunks", {"a", "b", "c\n"}, {"abc"}},
        {"carriage return dropped", {"ab\r\n"}, {"ab"}},
        {"empty lines skipped", {"\n\r\n\nab\n"}, {"ab"}},
        {"unfinished line held back", {"ab\ncd"}, {"ab"}},
        {"exactly the limit passes", {"12345678\n"}, {"12345678"}},
        {"limit plus carriage return passes", {"12345678\r\n"}, {"12345678"}},
        {"one byte over is refused", {"123456789\n", "ok\n"}, {"<too long>", "ok"}},
        {"overlong line reported once, rest skipped",
         {"123456", "789012", "345678", "9\nok\n"},
         {"<too long>", "ok"}},
    };
    for (const auto& c : cases) EXPECT_EQ(frame(8, c.chunks), c.lines) << c.name;
}

// Neither chunk has a newline, so the report cannot wait for one. The second chunk belongs to the
// same line and must add no second report, and a sender that never ends its line must not make the
// buffer grow.
TEST(LineFramer, OverlongLineWithoutNewlineIsReportedAtOnceAndNotBuffered) {
    std::size_t buffered = 0;
    const auto lines = frame(8, {std::string(1000, 'x'), std::string(1000, 'x')}, &buffered);
    EXPECT_EQ(lines, std::vector<std::string>{"<too long>"});
    EXPECT_EQ(buffered, 0u);
}

TEST(MessageCodec, RefusesWhatIsNotOneReasonableObject) {
    // Some inputs break more than one rule, so the expected texts also fix the order of the
    // checks. The 40 nested arrays are no object either but must be refused for their depth, and
    // the run of spaces is no JSON but must be refused for its size.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{nope", "malformed message"},
        {"[1,2]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {std::string(40, '[') + std::string(40, ']'), "nested deeper"},
        {std::string(MessageCodec::maxMessageBytes + 1, ' '), "too large"},
    };
    for (const auto& [text, expected] : cases) {
        auto parsed = MessageCodec::parse(text);
        ASSERT_FALSE(parsed) << text.substr(0, 40);
        EXPECT_NE(parsed.error().message.find(expected), std::string::npos) << parsed.error().message;
    }
    // Brackets inside texts are no nesting.
    EXPECT_TRUE(MessageCodec::parse(R"({"type":"x","title":")" + std::string(100, '[') + R"("})"));
}

// A picture's base64 at the top of a reply is copied rather than lexed; whatever the
// line, what comes out is what the parser itself makes of it.
TEST(MessageCodec, ReadsLongTextsAsTheParserDoes) {
    const std::string picture(50'000, 'A');
    // In the JSON this is a backslash and a quote: the text goes on after it, so a search for the
    // next quote alone would end the value halfway.
    const std::string withEscape = picture + "\\\"" + picture;
    const std::string nonAscii = picture + "é";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a reply with a picture",
         R"({"id":7,"ok":true,"png":")" + picture + R"(","surface":{"name":"medium"}})"},
        {"two long texts", R"({"a":")" + picture + R"(","b" : ")" + picture + "x" + R"("})"},
        {"a long text inside", R"({"surface":{"png":")" + picture + R"("},"list":[")" + picture + R"("]})"},
        {"a long text with an escape", R"({"png":")" + withEscape + R"("})"},
        {"a long text beyond ASCII", R"({"png":")" + nonAscii + R"("})"},
        {"a long key", R"({")" + picture + R"(":"x"})"},
        {"a key twice", R"({"png":")" + picture + R"(","png":"x"})"},
        {"a key twice, once escaped", R"({"png":")" + picture + R"(","p\u006eg":"x"})"},
        {"an escaped key after it", R"({"png":")" + picture + R"(","t\u0079pe":"reply"})"},
        {"a control byte in it", R"({"png":")" + picture + "\x01" + R"("})"},
        {"no end", R"({"png":")" + picture + R"(")"},
        {"no end of the text", R"({"png":")" + picture},
        {"an array", R"([")" + picture + R"("])"},
    };
    for (const auto& [what, line] : cases) {
        SCOPED_TRACE(what);
        const Expected<nlohmann::json> fast = MessageCodec::parse(line, 1 << 20);
        const Expected<JSON> plain = JSONSerialization::parse(line);
        // The codec takes objects only, so an array must fail here even where the plain parser
        // accepts it. The left operand of && keeps a failed parse from being read.
        ASSERT_EQ(static_cast<bool>(fast), plain && plain->is_object());
        if (fast) {
            EXPECT_EQ(*fast, *plain);
        }
    }
}

TEST(MessageCodec, ReadsOnlyWholeNumbersAsRequestIds) {
    EXPECT_EQ(MessageCodec::requestId({{"id", 7}}), 7);
    EXPECT_EQ(MessageCodec::requestId({{"id", -3}}), -3);
    EXPECT_EQ(MessageCodec::requestId({{"id", 1.5}}), std::nullopt);
    EXPECT_EQ(MessageCodec::requestId({{"id", "7"}}), std::nullopt);
    // One above the signed range would already be too large for a signed 64-bit id; this value
    // must give no id rather than wrap round to -1.
    EXPECT_EQ(MessageCodec::requestId({{"id", UINT64_MAX}}), std::nullopt);
    EXPECT_EQ(MessageCodec::requestId({{"type", "x"}}), std::nullopt);
}

TEST(MessageCodec, TellsRequestsRepliesAndNotificationsApart) {
    using Kind = MessageCodec::Kind;
    // The type "reply" outranks the notification flag, and the flag counts only as the boolean
    // true: "yes" leaves a request, even without an id.
    const std::pair<nlohmann::json, Kind> cases[] = {
        {{{"type", "tap"}, {"id", 1}}, Kind::request},
        {{{"type", "reply"}, {"id", 1}, {"ok", true}}, Kind::reply},
        {{{"type", "changed"}, {"notification", true}}, Kind::notification},
        {{{"type", "changed"}, {"notification", true}, {"id", 2}}, Kind::notification},
        {{{"type", "reply"}, {"notification", true}}, Kind::reply},
        {{{"type", "changed"}, {"notification", false}, {"id", 3}}, Kind::request},
        {{{"type", "changed"}, {"notification", "yes"}}, Kind::request},
    };
    for (const auto& [message, kind] : cases) EXPECT_EQ(MessageCodec::kindOf(message), kind) << message;
    // The id given here must be gone from the result, while other fields such as the version stay.
    const nlohmann::json made = MessageCodec::notification({{"type", "changed"}, {"id", 4}, {"version", 5}});
    EXPECT_EQ(made, (nlohmann::json{{"type", "changed"}, {"notification", true}, {"version", 5}}));
}

TEST(MessageCodec, WritesRepliesAndRefusesOversizedMessages) {
    EXPECT_EQ(MessageCodec::reply(4, {{"activityId", "a"}}),
              (nlohmann::json{{"type", "reply"}, {"id", 4}, {"ok", true}, {"activityId", "a"}}));
    // Without a known request id the field is still written, as null, rather than left out.
    EXPECT_EQ(MessageCodec::errorReply(std::nullopt, "bad"),
              (nlohmann::json{{"type", "reply"}, {"id", nullptr}, {"ok", false}, {"error", "bad"}}));
    // The title alone fills the limit, so the braces, key and quotes around it push the message
    // over.
    EXPECT_FALSE(MessageCodec::serialize({{"title", std::string(MessageCodec::maxMessageBytes, 'x')}}));
    // Bytes that are no UTF-8 are replaced, not a reason to fail.
    auto line = MessageCodec::serialize({{"title", std::string("a\xff")}});
    ASSERT_TRUE(line);
    // The framer ends a line at each newline, so one inside a serialized message would split it in
    // two.
    EXPECT_EQ(line->find('\n'), std::string::npos);
}

}  // namespace
