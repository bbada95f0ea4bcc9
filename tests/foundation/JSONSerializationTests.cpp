/*
 * Pins down what JSONSerialization accepts, refuses and writes. A parse result tests true only on
 * success, so the tests check it before reading the value or the error message. The writer is
 * tested on its own and once with its output fed back through the parser.
 */
#include "platform/foundation/JSON.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JSONSerializationTests, ParsesNumbersKeepingIntegerAndFloatingPointApart) {
    const auto value = JSONSerialization::parse(R"({"i": 30, "f": 30.0, "g": 12.5, "n": -4})");
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_TRUE((*value)["i"].is_number_integer());
    EXPECT_TRUE((*value)["f"].is_number_float());
    EXPECT_EQ((*value)["g"].get<double>(), 12.5);
    EXPECT_TRUE((*value)["n"].is_number_integer());
}

TEST(JSONSerializationTests, RejectsTextThatIsNotJSONWithAMessage) {
    for (const std::string text :
         {"", "   \n", "{", "[1,]", "{\"a\": 1} trailing", "nul", "'single'", "\x01"}) {
        const auto value = JSONSerialization::parse(text);
        ASSERT_FALSE(value) << "accepted: " << text;
        EXPECT_FALSE(value.error().message.empty());
    }
}

TEST(JSONSerializationTests, RejectsDeepNestingWithoutCrashing) {
    const int depth = 100'000;
    // The brackets balance, so the text is well-formed JSON and only its depth can be the reason
    // to refuse it.
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    const auto value = JSONSerialization::parse(text);
    ASSERT_FALSE(value);
    EXPECT_NE(value.error().message.find("deeper"), std::string::npos);

    // The lambda may read depth without a capture because it is a const int with a constant
    // initializer.
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "{\"a\":";
        return s + "1" + std::string(depth, '}');
    }();
    EXPECT_FALSE(JSONSerialization::parse(objects));
}

TEST(JSONSerializationTests, AcceptsNestingUpToTheLimit) {
    const int depth = JSONSerialization::maximumDepth;
    EXPECT_TRUE(JSONSerialization::parse(std::string(depth, '[') + std::string(depth, ']')));
    // One array more than the limit must fail, so the limit itself is the last accepted depth.
    EXPECT_FALSE(JSONSerialization::parse(std::string(depth + 1, '[') + std::string(depth + 1, ']')));
}

TEST(JSONSerializationTests, ParsesAFiftyMegabyteString) {
    const std::size_t length = 50u * 1024 * 1024;
    std::string text = "\"";
    text.append(length, 'x');
    text += "\"";
    const auto value = JSONSerialization::parse(text);
    ASSERT_TRUE(value);
    // get_ref looks at the parsed string in place; get would copy all 52,428,800 bytes.
    EXPECT_EQ(value->get_ref<const std::string&>().size(), length);
}

TEST(JSONSerializationTests, WritesUTF8AndRoundTrips) {
    const JSON value = {{"title", "第 12 集"}, {"percent", 12.5}, {"empty", true}};
    const std::string text = JSONSerialization::write(value);
    EXPECT_NE(text.find("第 12 集"), std::string::npos);
    const auto back = JSONSerialization::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

TEST(JSONSerializationTests, WritesInvalidUTF8AsReplacementInsteadOfThrowing) {
    const JSON value = std::string("ok\xff");
    // The byte FF can't occur in UTF-8. It becomes U+FFFD, whose bytes are EF BF BD, and the text
    // before it stays.
    EXPECT_EQ(JSONSerialization::write(value), "\"ok\xEF\xBF\xBD\"");
}

}  // namespace
