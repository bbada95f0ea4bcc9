/*
 * Checks how D-Bus property dictionaries are read into a snapshot, with the values written in
 * GLib's text format instead of coming from a bus. Player properties update an existing snapshot
 * in place, and the result tells which groups were applied and which values had a wrong type.
 * Track metadata is built anew, with complaints going to a list the caller owns. A value of the
 * wrong type must leave its field alone, while some common departures from the expected types are
 * accepted.
 */
#include "apps/mpris_bridge/MprisProperties.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const Date T = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

// unique_ptr doesn't call its deleter for null, so a failed parse needs no check here.
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// The type comes from the text itself, so a bare 42 is an int32 and int64 has to be spelled out.
// Text that doesn't parse fails the test and gives an empty Variant.
Variant parse(const char* text) {
    GError* error = nullptr;
    GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one.
    EXPECT_NE(value, nullptr) << (error ? error->message : "") << " in " << text;
    if (error) g_error_free(error);
    return Variant(value ? g_variant_ref_sink(value) : nullptr);
}

TEST(MprisProperties, ReadsWhatAPlayerSends) {
    PlayerSnapshot player;
    auto properties = parse(
        "{'PlaybackStatus': <'Playing'>, 'Rate': <1.5>, 'Position': <int64 1808354>, 'CanGoNext': <false>,"
        " 'Volume': <1.0>, 'Metadata': <{'mpris:trackid': <objectpath '/0'>, 'xesam:title': <'First'>,"
        " 'xesam:album': <'Ours'>, 'xesam:artist': <['Us', 'Them']>, 'xesam:url': <'file:///a.mp3'>,"
        " 'mpris:length': <int64 5041633>, 'mpris:artUrl': <'file:///cover.png'>}>}");
    const auto applied = MprisProperties::applyPlayer(player, properties.get(), T);
    // Volume is a property the snapshot has no use for; it is passed over and not reported as
    // wrong.
    EXPECT_TRUE(applied.wrongTyped.empty());
    EXPECT_TRUE(applied.status && applied.metadata && applied.rate && applied.position);
    EXPECT_EQ(player.status, PlaybackStatus::playing);
    EXPECT_EQ(player.rate, 1.5);
    EXPECT_EQ(player.positionUs, 1808354);
    EXPECT_EQ(player.positionReadAt, T);
    EXPECT_FALSE(player.canGoNext);
    // CanGoPrevious wasn't sent, so the default of true has to survive.
    EXPECT_TRUE(player.canGoPrevious);
    EXPECT_EQ(player.metadata, (TrackMetadata{.trackId = "/0",
                                              .url = "file:///a.mp3",
                                              .title = "First",
                                              .album = "Ours",
                                              .artists = {"Us", "Them"},
                                              .artUrl = "file:///cover.png",
                                              .lengthUs = 5041633}));
}

TEST(MprisProperties, WrongTypesChangeNothingAndAreNamed) {
    struct Case {
        const char* properties;
        const char* wrong;
    };
    // A complaint gives the key and the GVariant type string, such as i for int32 or as for an
    // array of strings. "Dancing" has the right type but is no known status, and is reported the
    // same way. A bad entry inside Metadata is named by its own key, not as Metadata.
    const Case cases[] = {
        {"{'PlaybackStatus': <42>}", "PlaybackStatus (i)"},
        {"{'PlaybackStatus': <'Dancing'>}", "PlaybackStatus (s)"},
        {"{'Rate': <'fast'>}", "Rate (s)"},
        {"{'Position': <'12'>}", "Position (s)"},
        {"{'CanGoNext': <1>}", "CanGoNext (i)"},
        {"{'Metadata': <['a']>}", "Metadata (as)"},
        {"{'Metadata': <{'xesam:title': <5>}>}", "xesam:title (i)"},
        {"{'Metadata': <{'mpris:length': <1.5>}>}", "mpris:length (d)"},
        {"{'Metadata': <{'xesam:artist': <[1, 2]>}>}", "xesam:artist (ai)"},
    };
    for (const Case& c : cases) {
        PlayerSnapshot player;
        // Values that differ from a fresh snapshot's where it matters, so a field reset to its
        // default would be noticed as well as one overwritten.
        player.status = PlaybackStatus::paused;
        player.rate = 2;
        player.positionUs = 7;
        // The parsed variant is freed at the end of this statement, so the names checked below
        // must not point into it.
        const auto applied = MprisProperties::applyPlayer(player, parse(c.properties).get(), T);
        ASSERT_EQ(applied.wrongTyped.size(), 1u) << c.properties;
        EXPECT_EQ(applied.wrongTyped[0], c.wrong);
        EXPECT_EQ(player.status, PlaybackStatus::paused) << c.properties;
        EXPECT_EQ(player.rate, 2) << c.properties;
        EXPECT_EQ(player.positionUs, 7) << c.properties;
        EXPECT_TRUE(player.canGoNext) << c.properties;
    }
    // Not even a dictionary.
    PlayerSnapshot player;
    // A tuple has no properties to go through, so the whole value counts as one complaint.
    EXPECT_EQ(MprisProperties::applyPlayer(player, parse("('a', 1)").get(), T).wrongTyped.size(), 1u);
}

TEST(MprisProperties, TakesCommonLibertiesAsMeant) {
    TrackMetadata expected;
    expected.trackId = "/t/1";
    expected.title = "Boxed";
    expected.artists = {"Solo"};
    expected.lengthUs = 90'000'000;
    // Complaints are added to this list by the calls below, so an empty list after the first one
    // shows that the loose types were accepted without remark.
    std::vector<std::string> wrong;
    // A string track id, one artist as a string, an unsigned length, a value boxed twice.
    auto metadata = MprisProperties::metadata(
        parse("{'mpris:trackid': <'/t/1'>, 'xesam:artist': <'Solo'>, 'mpris:length': <uint64 90000000>,"
              " 'xesam:title': <<'Boxed'>>}")
            .get(),
        wrong);
    EXPECT_TRUE(wrong.empty());
    EXPECT_EQ(metadata, expected);

    // The standard's "no track" path is no track id.
    metadata = MprisProperties::metadata(
        parse("{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}").get(), wrong);
    EXPECT_EQ(metadata.trackId, "");

    PlayerSnapshot player;
    // Identity and CanRaise go through a call of their own, which reports nothing back.
    MprisProperties::applyRoot(player,
                               parse("{'Identity': <'VLC media player'>, 'CanRaise': <false>}").get());
    EXPECT_EQ(player.identity, "VLC media player");
    EXPECT_FALSE(player.canRaise);
}

}  // namespace
