// What a player sends over MPRIS, as the bus delivers it: serialized D-Bus values that
// are read as the player's properties and mapped onto the widget and the activity.
// Whatever arrives, the state and the content state are within their limits: finite
// progress, a position within the track, texts that fit the records and a state file
// far below its limit.
//
// Input: the first byte picks what the rest is (a Player a{sv}, a root a{sv}, or a
// Metadata a{sv} alone) and the second how many seconds later the state is taken; the
// rest is one serialized value of that type, in any form (GVariant reads data that is
// not in normal form without trusting it). Two values, split at the first half, are
// applied one after the other, as two signals.

#include "FuzzCheck.h"

#include "apps/mpris_bridge/MprisMapping.h"
#include "apps/mpris_bridge/MprisProperties.h"
#include "platform/activitykit/ActivityCoder.h"
#include "shared/WidgetShared.h"

#include <glib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

const Date T = Date::fromTimeIntervalSinceReferenceDate(800'000'000);

void apply(PlayerSnapshot& player, std::uint8_t kind, const std::uint8_t* bytes, std::size_t size) {
    GVariant* value = g_variant_ref_sink(
        g_variant_new_from_data(G_VARIANT_TYPE_VARDICT, bytes, size, FALSE, nullptr, nullptr));
    TrackMetadata before = player.metadata;
    switch (kind % 3) {
        case 0:
            MprisProperties::applyPlayer(player, value, T);
            break;
        case 1:
            MprisProperties::applyRoot(player, value);
            break;
        default: {
            std::vector<std::string> wrongTyped;
            player.metadata = MprisProperties::metadata(value, wrongTyped);
        }
    }
    player.trackIdReused = player.trackIdReused || MprisMapping::reusesTrackId(before, player.metadata);
    g_variant_unref(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t kind = bytes[0];
    const double later = bytes[1] * 30.0;
    bytes += 2;
    size -= 2;
    // Copied: GVariant wants its data aligned, as the bus hands it over.
    const std::vector<std::uint8_t> first(bytes, bytes + size / 2);
    const std::vector<std::uint8_t> second(bytes + size / 2, bytes + size);

    PlayerSnapshot player;
    player.busName = "org.mpris.MediaPlayer2.fuzz";
    player.status = PlaybackStatus::playing;
    apply(player, kind, first.data(), first.size());
    apply(player, kind / 3, second.data(), second.size());

    const Date now = T.addingTimeInterval(later);
    const WidgetState state = MprisMapping::widgetState(player, {.dark = false, .art = {}}, now);
    FUZZ_CHECK(std::isfinite(state.percent) && state.percent >= 0 && state.percent <= 100);
    FUZZ_CHECK(state.hasProgress == !state.time.empty() || state.empty);
    FUZZ_CHECK(state.encode().dump().size() < WidgetShared::stateFileByteLimit / 64);

    const auto content = MprisMapping::contentState(player, false);
    FUZZ_CHECK(content.positionMs >= 0);
    FUZZ_CHECK(content.durationMs == 0 || content.positionMs <= content.durationMs);
    FUZZ_CHECK(content.durationMs == 0 || content.durationMs >= 1000);
    FUZZ_CHECK(std::isfinite(content.rate));
    FUZZ_CHECK(content.title == MprisMapping::title(player));
    const Expected<std::string> record = ActivityCoder::encodedData(content.encode());
    FUZZ_CHECK(record.hasValue());
    const Expected<std::string> attributes =
        ActivityCoder::encodedData(PlaybackActivityAttributes(MprisMapping::episodeId(player)).encode());
    FUZZ_CHECK(attributes.hasValue());
    const std::int64_t shown = MprisMapping::positionMs(player, now);
    FUZZ_CHECK(shown >= 0 &&
               (MprisMapping::lengthMs(player) == 0 || shown <= MprisMapping::lengthMs(player)));
    return 0;
}
