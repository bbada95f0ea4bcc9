// An activity's records as the host receives them, and the playback clock that moves
// them between updates: a record that decodes re-encodes to one that decodes equal; the
// clock's instants are finite and its ranges run forwards as it promises; the
// lock-screen and island views lay out with finite frames at the render's instant.
//
// The instant is taken from an extra "now" member of the record when it has one (the
// decoders ignore members they do not know), else from the anchor.

#include "FuzzCheck.h"

#include "live_activity/LockScreenView.h"
#include "live_activity/PlaybackActivityAttributes.h"
#include "live_activity/PlaybackClock.h"
#include "live_activity/PlaybackDynamicIsland.h"
#include "platform/activitykit/ActivityCoder.h"
#include "platform/host/DeviceProfile.h"
#include "platform/layout/FixedAdvanceTextMeasurer.h"
#include "platform/layout/Layout.h"

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool finite(Date date) {
    return std::isfinite(date.timeIntervalSinceReferenceDate());
}

// "m:ss" or "h:mm:ss", digits only, never negative.
bool isTimeText(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string::npos || text.size() < colon + 3) return false;
    for (char c : text)
        if (c != ':' && !std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// An instant's text is empty only beyond the 64-bit millisecond range; a text with a
// four-digit year reads back as the same instant, to the millisecond it was rounded to.
void checkISO8601(Date date) {
    const std::string text = date.iso8601();
    const double ms = date.timeIntervalSince1970() * 1000.0;
    if (text.empty()) {
        FUZZ_CHECK(!(std::fabs(ms) < 9.0e18));
        return;
    }
    FUZZ_CHECK(text.back() == 'Z');
    if (text.size() != 24 || text[4] != '-') return;
    const std::optional<Date> reread = Date::fromISO8601(text);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(std::fabs(reread->timeIntervalSince(date)) <= 0.0005 + 1e-9 * std::fabs(ms / 1000.0));
}

void checkClock(const ContentState& state, Date now) {
    FUZZ_CHECK(effectiveRate(state) >= 0.5);
    const Date start = playbackStart(state);
    const Date end = playbackEnd(state);
    FUZZ_CHECK(finite(start) && finite(end));
    checkISO8601(state.anchor);
    checkISO8601(start);
    checkISO8601(end);

    const DateInterval bar = barInterval(state);
    FUZZ_CHECK(bar.lowerBound == start && bar.upperBound >= end);
    FUZZ_CHECK(bar.upperBound >= state.anchor.addingTimeInterval(1));
    const DateInterval ring = ringInterval(state);
    FUZZ_CHECK(ring.lowerBound == start && ring.lowerBound <= ring.upperBound && ring.upperBound >= end);
    const DateInterval countdown = countdownInterval(state, now);
    FUZZ_CHECK(countdown.upperBound == end && countdown.lowerBound <= now &&
               countdown.lowerBound <= countdown.upperBound);
    FUZZ_CHECK(finite(bar.upperBound) && finite(ring.upperBound) && finite(countdown.upperBound));

    const double fraction = progressFraction(state);
    FUZZ_CHECK(fraction >= 0 && fraction <= 1);
    if (state.durationMs < 1) FUZZ_CHECK(fraction == 0);

    const std::int64_t remaining = remainingMs(state);
    FUZZ_CHECK(remaining >= 0);
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(state.durationMs, state.positionMs, &difference) && difference >= 0)
        FUZZ_CHECK(remaining == difference);
    FUZZ_CHECK(isTimeText(elapsedText(state)));
    FUZZ_CHECK(isTimeText(timeText(remaining)));
    FUZZ_CHECK(remainingTextVerbatim(state) == "-" + timeText(remaining));
}

void checkViews(const ContentState& state, const PlaybackActivityAttributes& attributes, Date now) {
    const FixedAdvanceTextMeasurer measurer;
    const DeviceProfile& profile = DeviceProfile::defaultProfile();
    const EnvironmentValues environment;
    const auto laidOut = [&](const View& view, Size size) {
        FUZZ_CHECK(framesAreFinite(layout(view, size, environment, measurer, now).root));
    };
    laidOut(LockScreenView{state}.body(), {profile.lockScreenWidth, profile.presentationMaxHeight});
    const DynamicIsland island = playbackDynamicIsland({state, attributes});
    laidOut(island.compactLeading(), profile.islandCompact);
    laidOut(island.compactTrailing(), profile.islandCompact);
    laidOut(island.minimal(), {profile.islandMinimalMaxWidth, profile.islandMinimalHeight});
    for (const DynamicIslandExpandedRegion& region : island.expandedRegions())
        laidOut(region.content, {profile.islandExpandedWidth, profile.presentationMaxHeight});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Expected<nlohmann::json> record =
        ActivityCoder::decodedJSON(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (!record) return 0;

    // The attributes and the content state read the same object: each ignores the other's keys.
    const Expected<PlaybackActivityAttributes> attributes = PlaybackActivityAttributes::decode(*record);
    if (attributes) {
        const Expected<std::string> encoded = ActivityCoder::encodedData(attributes->encode());
        FUZZ_CHECK(encoded.hasValue());
        const Expected<nlohmann::json> reread = ActivityCoder::decodedJSON(*encoded);
        FUZZ_CHECK(reread.hasValue());
        const Expected<PlaybackActivityAttributes> again = PlaybackActivityAttributes::decode(*reread);
        FUZZ_CHECK(again.hasValue() && again->episodeId == attributes->episodeId);
    }

    const Expected<ContentState> state = ContentState::decode(*record);
    if (!state) return 0;
    // A re-encoding may outgrow the record limit (1e5 is written 100000.0), and is then
    // refused for its size; it is never refused for its values.
    const Expected<std::string> encoded = ActivityCoder::encodedData(state->encode());
    if (encoded) {
        const Expected<nlohmann::json> reread = ActivityCoder::decodedJSON(*encoded);
        FUZZ_CHECK(reread.hasValue());
        const Expected<ContentState> again = ContentState::decode(*reread);
        FUZZ_CHECK(again.hasValue() && *again == *state);
        FUZZ_CHECK(std::hash<ContentState>{}(*again) == std::hash<ContentState>{}(*state));
    } else {
        FUZZ_CHECK(encoded.error().message.rfind("recordTooLarge", 0) == 0);
    }

    Date now = state->anchor;
    if (const auto at = record->find("now"); at != record->end() && at->is_number())
        now = Date::fromTimeIntervalSinceReferenceDate(at->get<double>());
    checkClock(*state, now);
    checkViews(*state, attributes ? *attributes : PlaybackActivityAttributes("episode"), now);
    return 0;
}
