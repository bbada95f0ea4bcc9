#include "apps/mpris_bridge/MprisMapping.h"

#include "platform/foundation/FormatString.h"
#include "platform/foundation/PercentEncoding.h"

#include <glib.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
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

// What one code point takes in JSON text: quotes and backslashes are escaped, control
// characters written as \u00XX at most, the rest as their UTF-8 bytes.
std::size_t escapedBytes(utf8proc_int32_t codePoint, std::size_t utf8Bytes) {
    if (codePoint == '"' || codePoint == '\\') return 2;
    if (codePoint >= 0 && codePoint < 0x20) return 6;
    return utf8Bytes;
}

std::string digest(const std::string& text) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                             text.size());
    std::string id = std::string("sha256:") + hex;
    g_free(hex);
    return id;
}

}  // namespace

bool isConstantTrackId(std::string_view trackId) {
    return trackId == "/org/mpris/MediaPlayer2/CurrentTrack";
}

bool reusesTrackId(const TrackMetadata& before, const TrackMetadata& after) {
    if (after.trackId.empty() || before.trackId != after.trackId) return false;
    const auto changed = [](const std::string& a, const std::string& b) {
        return !a.empty() && !b.empty() && a != b;
    };
    // The address names the track: with one on both sides, only another one is another
    // track. A player may learn the title from the file's tags, or better its length,
    // while it plays the same one.
    if (!before.url.empty() && !after.url.empty()) return before.url != after.url;
    const bool lengthChanged = before.lengthUs && after.lengthUs && *before.lengthUs > 0 &&
                               *after.lengthUs > 0 && *before.lengthUs != *after.lengthUs;
    return changed(before.title, after.title) || lengthChanged;
}

std::string episodeId(const PlayerSnapshot& player) {
    const TrackMetadata& track = player.metadata;
    std::string id;
    if (!track.trackId.empty() && !player.trackIdReused && !isConstantTrackId(track.trackId))
        id = track.trackId;
    else if (!track.url.empty())
        id = track.url;
    else if (!track.title.empty())
        id = "title:" + std::to_string(track.lengthUs.value_or(0)) + ":" + track.title;
    else
        id = track.trackId;
    return id.size() > episodeIdBytes ? digest(id) : id;
}

std::string clipped(std::string_view text, std::size_t maxBytes) {
    static constexpr std::string_view ellipsis = "…";
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    // Where each grapheme ends, with the escaped bytes up to there: the last end within
    // the budget is where the text is cut.
    const std::size_t budget = maxBytes > ellipsis.size() ? maxBytes - ellipsis.size() : 0;
    std::size_t cost = 0;
    std::size_t cut = 0;
    bool cutFound = false;
    utf8proc_int32_t previous = -1;
    utf8proc_int32_t state = 0;
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t codePoint = -1;
        utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &codePoint);
        // A byte that is no UTF-8 counts as a character of its own, at the most it could cost.
        if (length <= 0) {
            length = 1;
            codePoint = -1;
        }
        const bool boundary =
            previous < 0 || codePoint < 0 || utf8proc_grapheme_break_stateful(previous, codePoint, &state);
        if (boundary && !cutFound) {
            if (cost <= budget)
                cut = std::size_t(at);
            else
                cutFound = true;
        }
        cost += codePoint < 0 ? 6 : escapedBytes(codePoint, std::size_t(length));
        // Past the limit with the cut known: the rest of a long text is not read.
        if (cutFound && cost > maxBytes) break;
        previous = codePoint < 0 ? 0xFFFD : codePoint;
        at += length;
    }
    if (cost <= maxBytes) return std::string(text);
    return std::string(text.substr(0, cut)) + std::string(ellipsis);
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
    if (!player.metadata.title.empty()) return clipped(player.metadata.title, titleBytes);
    return clipped(fileName(player.metadata.url), titleBytes);
}

std::string podcast(const PlayerSnapshot& player) {
    if (!player.metadata.album.empty()) return clipped(player.metadata.album, podcastBytes);
    if (!player.metadata.artists.empty() && !player.metadata.artists.front().empty())
        return clipped(player.metadata.artists.front(), podcastBytes);
    return clipped(player.identity, podcastBytes);
}

bool isLive(const PlayerSnapshot& player) {
    return !player.metadata.lengthUs || *player.metadata.lengthUs <= 0;
}

std::int64_t lengthMs(const PlayerSnapshot& player) {
    if (isLive(player) || *player.metadata.lengthUs < shortestLengthUs) return 0;
    return *player.metadata.lengthUs / 1000;
}

std::int64_t positionMs(const PlayerSnapshot& player, Date now) {
    double ms = double(player.positionUs) / 1000.0;
    if (player.playing()) {
        // A wall clock that stepped back leaves the position where it was read.
        const double elapsed = std::max(0.0, now.timeIntervalSince(player.positionReadAt));
        ms += elapsed * 1000.0 * (std::isfinite(player.rate) && player.rate > 0 ? player.rate : 0.0);
    }
    if (!std::isfinite(ms)) ms = 0;
    ms = std::max(ms, 0.0);
    if (lengthMs(player) > 0) ms = std::min(ms, double(lengthMs(player)));
    // Far beyond any real position, but it keeps the conversion defined.
    return static_cast<std::int64_t>(std::min(ms, 9.0e15));
}

std::string timeText(std::int64_t positionMs, std::int64_t durationMs) {
    return clockText(positionMs) + " / " + clockText(durationMs);
}

WidgetState widgetState(const PlayerSnapshot& player, const Options& options, Date now) {
    WidgetState state;
    state.dark = options.dark;
    if (!player.hasTrack()) return state;
    state.empty = false;
    state.id = episodeId(player);
    state.title = title(player);
    state.podcast = podcast(player);
    state.playing = player.playing();
    state.live = isLive(player);
    state.hasProgress = lengthMs(player) > 0;
    if (state.hasProgress) {
        const std::int64_t position = positionMs(player, now);
        const std::int64_t length = lengthMs(player);
        state.percent = std::clamp(100.0 * double(position) / double(length), 0.0, 100.0);
        state.time = timeText(position, length);
    }
    state.art = options.art;
    return state;
}

PlaybackActivityAttributes::ContentState contentState(const PlayerSnapshot& player, bool dark) {
    // The position as read, held within the track.
    std::int64_t position = std::max<std::int64_t>(player.positionUs / 1000, 0);
    if (lengthMs(player) > 0) position = std::min(position, lengthMs(player));
    return PlaybackActivityAttributes::ContentState(
        title(player), podcast(player), player.playing(), isLive(player), position, lengthMs(player),
        std::isfinite(player.rate) ? player.rate : 1.0, dark, player.positionReadAt);
}

}  // namespace MprisMapping
