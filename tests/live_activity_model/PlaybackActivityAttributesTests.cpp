/*
 * Checks how the playback activity's state and attributes turn into JSON and back, and how states
 * compare and hash. Most tests start from one valid sample and change a single thing, so a failure
 * points at that change. Decoding is strict about key names and types but does not judge values;
 * what the wire cannot carry is refused later, when ActivityCoder turns the JSON into text.
 */
#include "live_activity/PlaybackActivityAttributes.h"
#include "platform/activitykit/ActivityAttributes.h"
#include "platform/activitykit/ActivityCoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using ContentState = PlaybackActivityAttributes::ContentState;
using nlohmann::json;

// Fails the build, not a test run, if the type stops meeting the concept.
static_assert(ActivityAttributes<PlaybackActivityAttributes>);

// The quarter second has an exact binary form, so the tests can compare the anchor with plain
// equality after a trip through text.
const Date anchorT = Date::fromTimeIntervalSinceReferenceDate(788'000'000.25);

ContentState sampleState() {
    return ContentState("第 12 集：夜航", "深夜电台", true, false, 90'000, 1'800'000, 1.5, true, anchorT);
}

json sampleJSON() {
    return sampleState().encode();
}

// Takes the object by value, so the caller's JSON is untouched and calls can be nested. An
// existing key is replaced and a new one added.
json with(json object, const std::string& key, json value) {
    object[key] = std::move(value);
    return object;
}

// Erasing a key that is not there does nothing, so a misspelled key would leave the sample valid.
json without(json object, const std::string& key) {
    object.erase(key);
    return object;
}

struct DecodeCase {
    const char* name;
    json input;
    const char* expectedError;  // nullptr: decodes
};

TEST(ContentStateDecoding, ReadsStrictlyAndNamesTheFirstBadKey) {
    // With both "dark" and "live" gone the error names "live", so the order is the decoder's own,
    // neither alphabetical nor that of removal. Nothing is converted to fit: 1 is no Bool, "90000"
    // no Int64. The two duration rows sit on either side of the limit, 2^63 being one more than
    // the int64 maximum.
    const DecodeCase cases[] = {
        {"all nine keys", sampleJSON(), nullptr},
        {"extra keys ignored", with(with(sampleJSON(), "volume", 3), "Title", "x"), nullptr},
        {"missing anchor", without(sampleJSON(), "anchor"), "keyNotFound: anchor"},
        {"missing title", without(sampleJSON(), "title"), "keyNotFound: title"},
        {"first missing key is reported", without(without(sampleJSON(), "dark"), "live"),
         "keyNotFound: live"},
        {"keys are case-sensitive", with(without(sampleJSON(), "positionMs"), "positionms", 5),
         "keyNotFound: positionMs"},
        {"playing as the number 1", with(sampleJSON(), "playing", 1), "typeMismatch: playing expected Bool"},
        {"position as a string of digits", with(sampleJSON(), "positionMs", "90000"),
         "typeMismatch: positionMs expected Int64"},
        {"position 1.5", with(sampleJSON(), "positionMs", 1.5), "typeMismatch: positionMs expected Int64"},
        {"duration 2^63", with(sampleJSON(), "durationMs", std::uint64_t{1} << 63),
         "typeMismatch: durationMs expected Int64"},
        {"duration at the int64 maximum",
         with(sampleJSON(), "durationMs", std::numeric_limits<std::int64_t>::max()), nullptr},
        {"title as a number", with(sampleJSON(), "title", 12), "typeMismatch: title expected String"},
        {"rate as a string", with(sampleJSON(), "rate", "1.5"), "typeMismatch: rate expected Double"},
        {"rate null", with(sampleJSON(), "rate", nullptr), "typeMismatch: rate expected Double"},
        {"anchor as an ISO text", with(sampleJSON(), "anchor", "2026-12-22T10:00:00Z"),
         "typeMismatch: anchor expected Date"},
        {"not an object", json::array({1, 2}), "typeMismatch: expected a keyed object, found array"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected<ContentState> decoded = ContentState::decode(c.input);
        if (c.expectedError) {
            // Asserted first, because the error may be read only when there is no value.
            ASSERT_FALSE(decoded.hasValue());
            EXPECT_EQ(decoded.error().message, c.expectedError);
        } else {
            // The streamed message is evaluated only when the expectation fails, so error() is not
            // called on a decoded value.
            EXPECT_TRUE(decoded.hasValue()) << decoded.error().message;
        }
    }
}

TEST(ContentStateDecoding, KeepsValuesUnvalidated) {
    // The integer 1 is a rate of 1.0; a negative position and an integer anchor are kept as sent.
    const json input = with(with(with(sampleJSON(), "rate", 1), "positionMs", -2000), "anchor", 100);
    const Expected<ContentState> decoded = ContentState::decode(input);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().message;
    // Numbers convert in one direction only: an integer is accepted for a Double, while 1.5 is
    // refused for an Int64 above.
    EXPECT_EQ(decoded->rate, 1.0);
    EXPECT_EQ(decoded->positionMs, -2000);
    EXPECT_EQ(decoded->anchor, Date::fromTimeIntervalSinceReferenceDate(100));
}

TEST(ContentStateCoding, RoundTripsThroughTheWireText) {
    const ContentState state = sampleState();
    // The state passes through the four steps in order: to JSON, to text, back to JSON and back to
    // a state. A failed step ends the test before its result is dereferenced.
    const Expected<std::string> text = ActivityCoder::encodedData(state.encode());
    ASSERT_TRUE(text.hasValue()) << text.error().message;
    const Expected<json> parsed = ActivityCoder::decodedJSON(*text);
    ASSERT_TRUE(parsed.hasValue()) << parsed.error().message;
    const Expected<ContentState> decoded = ContentState::decode(*parsed);
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().message;
    EXPECT_EQ(*decoded, state);
    // Checked apart from the equality above, so that the exact seconds are pinned and not just
    // whatever the state's comparison accepts.
    EXPECT_EQ(decoded->anchor.timeIntervalSinceReferenceDate(), 788'000'000.25);
    EXPECT_EQ(parsed->at("anchor"), 788'000'000.25);  // seconds since 2001-01-01, as a number
}

TEST(ContentStateCoding, RefusesWhatTheWireCannotCarry) {
    ContentState nanRate = sampleState();
    nanRate.rate = std::nan("");
    // encode() reports nothing about the NaN; the refusal comes from encodedData, which still
    // names the key.
    const Expected<std::string> nanText = ActivityCoder::encodedData(nanRate.encode());
    ASSERT_FALSE(nanText.hasValue());
    EXPECT_EQ(nanText.error().message, "invalidValue: rate is not a finite number");

    ContentState badText = sampleState();
    // The bytes FF and FE never occur in UTF-8, so this title cannot be written as JSON text.
    badText.title = "\xff\xfe";
    EXPECT_FALSE(ActivityCoder::encodedData(badText.encode()).hasValue());

    ContentState large = sampleState();
    // The title alone fills the limit, so the keys, quotes and other values push the record over
    // it.
    large.title = std::string(ActivityCoder::maximumRecordBytes, 'a');
    const Expected<std::string> largeText = ActivityCoder::encodedData(large.encode());
    ASSERT_FALSE(largeText.hasValue());
    // rfind from position 0 tests for a prefix, which leaves the rest of the message free to
    // change.
    EXPECT_EQ(largeText.error().message.rfind("recordTooLarge:", 0), 0u);
    EXPECT_FALSE(
        ActivityCoder::decodedJSON(std::string(ActivityCoder::maximumRecordBytes + 1, ' ')).hasValue());
}

TEST(ContentStateEquality, ComparesRatesByIEEEAndTextsByCanonicalEquivalence) {
    const std::hash<ContentState> hash;
    const ContentState state = sampleState();

    // The two zeros are equal but differ in their sign bit. Equal states must have equal hashes,
    // so hashing the raw bits of the rate would break unordered containers.
    ContentState positiveZero = state, negativeZero = state;
    positiveZero.rate = 0.0;
    negativeZero.rate = -0.0;
    EXPECT_EQ(positiveZero, negativeZero);
    EXPECT_EQ(hash(positiveZero), hash(negativeZero));

    ContentState nanRate = state;
    nanRate.rate = std::nan("");
    // A NaN rate makes a state unequal even to itself, so a shortcut that compares addresses first
    // would change the result.
    EXPECT_FALSE(nanRate == nanRate);

    // One title holds é as a single code point, the other as e followed by a combining accent. The
    // bytes differ, so both the comparison and the hash have to treat the two forms as one.
    ContentState precomposed = state, decomposed = state;
    precomposed.title = "Caf\u00e9";
    decomposed.title = "Cafe\u0301";
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(hash(precomposed), hash(decomposed));

    ContentState laterAnchor = state;
    laterAnchor.anchor = state.anchor.addingTimeInterval(0.001);
    EXPECT_FALSE(laterAnchor == state);

    // Moving a character between the two texts changes the state.
    ContentState shifted = state;
    // Three bytes are one whole character of this podcast name in UTF-8, so both texts stay valid.
    // Joined together they read the same as before, and a hash that simply ran the texts together
    // would not tell the states apart.
    shifted.title = state.title + state.podcast.substr(0, 3);
    shifted.podcast = state.podcast.substr(3);
    EXPECT_FALSE(shifted == state);
    EXPECT_NE(hash(shifted), hash(state));
}

TEST(AttributesDecoding, ReadsTheEpisodeIdentifier) {
    // An empty identifier is accepted; only a missing key or a value that is not a string is
    // refused.
    const Expected<PlaybackActivityAttributes> empty =
        PlaybackActivityAttributes::decode(json{{"episodeId", ""}});
    ASSERT_TRUE(empty.hasValue());
    EXPECT_EQ(empty->episodeId, "");

    const Expected<PlaybackActivityAttributes> roundTrip =
        PlaybackActivityAttributes::decode(PlaybackActivityAttributes("ep-42").encode());
    ASSERT_TRUE(roundTrip.hasValue());
    EXPECT_EQ(roundTrip->episodeId, "ep-42");

    const Expected<PlaybackActivityAttributes> missing = PlaybackActivityAttributes::decode(json::object());
    ASSERT_FALSE(missing.hasValue());
    EXPECT_EQ(missing.error().message, "keyNotFound: episodeId");

    EXPECT_FALSE(PlaybackActivityAttributes::decode(json{{"episodeId", 42}}).hasValue());
}

}  // namespace
