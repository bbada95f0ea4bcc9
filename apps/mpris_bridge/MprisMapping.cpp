/*
 * Turns a player snapshot into the text and numbers that the widget and the Live Activity show.
 * widgetState works out the position for the given instant through positionMs, while contentState
 * passes on the position as read, together with its instant and rate. Both take the title, the
 * second line and the live flag from the same helpers, so the two displays agree on them. isLive
 * decides whether there is a length to work with, and lengthMs and positionMs build on it.
 */
#include "apps/mpris_bridge/MprisMapping.h"

#include "platform/foundation/FormatString.h"
#include "platform/foundation/PercentEncoding.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace MprisMapping {

namespace {

// Rounds down to whole seconds and counts a negative time as 0: 1,100,000 ms gives "18:20",
// 3,725,000 ms gives "1:02:05".
std::string clockText(std::int64_t ms) {
    const long long seconds = std::max<std::int64_t>(ms, 0) / 1000;
    if (seconds >= 3600)
        return formatString("%lld:%02lld:%02lld", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return formatString("%lld:%02lld", seconds / 60, seconds % 60);
}

// isLive has to be asked first: it rules out an empty lengthUs before the dereference.
std::int64_t lengthMs(const PlayerSnapshot& player) {
    return isLive(player) ? 0 : *player.metadata.lengthUs / 1000;
}

}  // namespace

std::string episodeId(const PlayerSnapshot& player) {
    return player.metadata.trackId.empty() ? player.metadata.url : player.metadata.trackId;
}

std::string fileName(const std::string& url) {
    std::string_view path = url;
    // The query and the fragment are no part of the name.
    path = path.substr(0, path.find_first_of("?#"));
    if (const auto scheme = path.find("://"); scheme != std::string_view::npos)
        path.remove_prefix(scheme + 3);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Splitting comes before decoding, so an escaped slash (%2F) stays in the name instead of
    // cutting it.
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    // An escape that decodes to bytes which are no UTF-8 text keeps the name as written:
    // the state file carries text only.
    auto decoded = percentDecode(path);
    // Given an explicit length, the check also fails on a NUL byte.
    if (decoded && g_utf8_validate(decoded->data(), gssize(decoded->size()), nullptr)) return *decoded;
    return std::string(path);
}

std::string title(const PlayerSnapshot& player) {
    if (!player.metadata.title.empty()) return player.metadata.title;
    return fileName(player.metadata.url);
}

std::string podcast(const PlayerSnapshot& player) {
    if (!player.metadata.album.empty()) return player.metadata.album;
    if (!player.metadata.artists.empty() && !player.metadata.artists.front().empty())
        return player.metadata.artists.front();
    return player.identity;
}

bool isLive(const PlayerSnapshot& player) {
    return !player.metadata.lengthUs || *player.metadata.lengthUs <= 0;
}

std::int64_t positionMs(const PlayerSnapshot& player, Date now) {
    double ms = double(player.positionUs) / 1000.0;
    if (player.playing()) {
        // A wall clock that stepped back leaves the position where it was read.
        const double elapsed = std::max(0.0, now.timeIntervalSince(player.positionReadAt));
        // 60,000,000 us read 10 s ago at rate 1.5 gives 60,000 + 15,000 = 75,000 ms. A zero,
        // negative or non-finite rate holds the position still.
        ms += elapsed * 1000.0 * (std::isfinite(player.rate) && player.rate > 0 ? player.rate : 0.0);
    }
    ms = std::max(ms, 0.0);
    if (!isLive(player)) ms = std::min(ms, double(lengthMs(player)));
    // Far beyond any real position, but it keeps the conversion defined.
    return static_cast<std::int64_t>(std::min(ms, 9.0e15));
}

std::string timeText(std::int64_t positionMs, std::int64_t durationMs) {
    return clockText(positionMs) + " / " + clockText(durationMs);
}

WidgetState widgetState(const PlayerSnapshot& player, const Options& options, Date now) {
    WidgetState state;
    state.dark = options.dark;
    // Without a track only the theme is set; the other fields keep their defaults.
    if (!player.hasTrack()) return state;
    state.empty = false;
    state.id = episodeId(player);
    state.title = title(player);
    state.podcast = podcast(player);
    state.playing = player.playing();
    state.live = isLive(player);
    state.hasProgress = !state.live;
    if (state.hasProgress) {
        const std::int64_t position = positionMs(player, now);
        const std::int64_t length = lengthMs(player);
        // 18:20 of 46:05 is 1,100,000 / 2,765,000, about 39.8 percent.
        state.percent = std::clamp(100.0 * double(position) / double(length), 0.0, 100.0);
        state.time = timeText(position, length);
    }
    state.art = options.art;
    return state;
}

// The position must stay as read: the reader counts on from positionReadAt, so adding the elapsed
// time here would count it twice.
PlaybackActivityAttributes::ContentState contentState(const PlayerSnapshot& player, bool dark) {
    return PlaybackActivityAttributes::ContentState(
        title(player), podcast(player), player.playing(), isLive(player),
        std::max<std::int64_t>(player.positionUs / 1000, 0), lengthMs(player),
        std::isfinite(player.rate) ? player.rate : 1.0, dark, player.positionReadAt);
}

}  // namespace MprisMapping
