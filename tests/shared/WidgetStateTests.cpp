/*
 * Pins down how the widget state is read from JSON and written to it. Reading is lenient inside an
 * object, where a key that is absent or of the wrong type keeps its default, and strict about the
 * outer value, which must be an object. Writing gives every key, and text written from a state
 * must decode to an equal one.
 */
#include "shared/WidgetState.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one.
WidgetState decoded(const char* text) {
    const auto json = JSONSerialization::parse(text);
    EXPECT_TRUE(json) << text;
    const auto state = WidgetState::decode(*json);
    EXPECT_TRUE(state) << text;
    return state ? *state : WidgetState{};
}

TEST(WidgetStateTests, DecodesEachKeyLeniently) {
    struct Case {
        const char* json;
        std::function<void(WidgetState&)> expected;  // applied to the defaults
    };
    // One bad key does not spoil its neighbours: with title 5 and a valid podcast, only the title
    // keeps its default. Numbers and strings do not turn into booleans, an integer percent becomes
    // a double, and -3 is kept without clamping.
    const Case cases[] = {
        {R"({})", [](WidgetState&) {}},
        {R"({"empty": null})", [](WidgetState&) {}},
        {R"({"empty": false})", [](WidgetState& s) { s.empty = false; }},
        {R"({"empty": 0})", [](WidgetState&) {}},
        {R"({"title": 5, "podcast": "播客", "dark": true})",
         [](WidgetState& s) {
             s.podcast = "播客";
             s.dark = true;
         }},
        {R"({"percent": 30})", [](WidgetState& s) { s.percent = 30.0; }},
        {R"({"percent": -3})", [](WidgetState& s) { s.percent = -3.0; }},
        {R"({"percent": 12.5})", [](WidgetState& s) { s.percent = 12.5; }},
        {R"({"percent": "30"})", [](WidgetState&) {}},
        {R"({"percent": true})", [](WidgetState&) {}},
        {R"({"hasProgress": 1, "playing": "true", "live": true})", [](WidgetState& s) { s.live = true; }},
        {R"({"Title": "x", "ID": "y", "extra": [1, 2], "art": "a.jpg"})",
         [](WidgetState& s) { s.art = "a.jpg"; }},
        {R"({"id": "ep42", "title": "第 12 集", "time": "18:20 / 46:05", "hasProgress": true, "playing": true})",
         [](WidgetState& s) {
             s.id = "ep42";
             s.title = "第 12 集";
             s.time = "18:20 / 46:05";
             s.hasProgress = true;
             s.playing = true;
         }},
    };
    for (const auto& c : cases) {
        // Starts from the defaults for each case, so a case lists only the fields its text
        // changes.
        WidgetState expected;
        c.expected(expected);
        EXPECT_EQ(decoded(c.json), expected) << c.json;
    }
}

TEST(WidgetStateTests, FailsOnlyWhenTheValueIsNoObject) {
    // All of these are valid JSON, null included, so it is the decoding that must fail. An object
    // inside an array is not unwrapped.
    for (const char* text : {"[]", "[{\"title\": \"x\"}]", "\"text\"", "42", "null", "true"}) {
        const auto json = JSONSerialization::parse(text);
        ASSERT_TRUE(json);
        const auto state = WidgetState::decode(*json);
        ASSERT_FALSE(state) << text;
        EXPECT_FALSE(state.error().message.empty());
    }
}

TEST(WidgetStateTests, EncodesAllElevenKeysAndRoundTrips) {
    const JSON json = WidgetState{}.encode();
    // An untouched state counts as empty, the only boolean here that starts as true.
    EXPECT_EQ(json, JSON::parse(R"({"id": "", "title": "", "podcast": "", "time": "", "percent": 0.0,
        "hasProgress": false, "playing": false, "live": false, "empty": true, "dark": false, "art": ""})"));
    // The comparison above treats 0 and 0.0 as equal, so the number type needs a check of its own.
    EXPECT_TRUE(json["percent"].is_number_float());

    // The values go in by position, in the order the fields are declared. Each differs from its
    // default, so a key lost on the way would show up as a difference.
    WidgetState full{"ep 1", "标题", "播客", "1:00 / 2:00", 50.5, true, true, true, false, true, "a.jpg"};
    const auto back = JSONSerialization::parse(JSONSerialization::write(full.encode()));
    ASSERT_TRUE(back);
    EXPECT_EQ(decoded(JSONSerialization::write(full.encode()).c_str()), full);
    EXPECT_EQ(decoded(JSONSerialization::write(WidgetState{}.encode()).c_str()), WidgetState{});
}

TEST(WidgetStateTests, CodingKeysMatchTheirNamesExactly) {
    for (const auto key : WidgetState::allCodingKeys) {
        // Going from key to name and back must end at the same key, which catches a misspelt or
        // doubled name.
        EXPECT_EQ(WidgetState::codingKey(WidgetState::stringValue(key)), key);
        EXPECT_FALSE(WidgetState::intValue(key));
    }
    EXPECT_EQ(WidgetState::stringValue(WidgetState::CodingKeys::hasProgress), "hasProgress");
    // Names match by exact case, which is also why "Title" and "ID" are ignored when decoding.
    EXPECT_FALSE(WidgetState::codingKey("hasprogress"));
    EXPECT_FALSE(WidgetState::codingKey(""));
    EXPECT_FALSE(WidgetState::codingKey(0));
}

}  // namespace
