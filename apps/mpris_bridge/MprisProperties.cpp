/*
 * Reads D-Bus property dictionaries into a PlayerSnapshot. applyPlayer and applyRoot walk the
 * entries through forEachEntry, which unwraps each value, and hand it to a small typed reader that
 * returns nothing when the type does not fit. A key that is absent or unreadable leaves its
 * snapshot field as it was, so a dictionary holding only the changed properties can be merged into
 * an existing snapshot. Metadata is the exception: it is rebuilt whole. Values of the wrong type
 * are collected as text in the returned Applied, and unknown keys are ignored.
 */
#include "apps/mpris_bridge/MprisProperties.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace MprisProperties {

namespace {

// Lets unique_ptr give back one GVariant reference. An empty pointer never reaches the deleter,
// which matters because g_variant_unref does not take null.
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Some players box a value twice (a variant inside the variant); the value meant is inside.
GVariant* unboxed(GVariant* value, Variant& holder) {
    // The limit keeps a deeply nested value from being followed without end; what is still a
    // variant after four layers fails the typed readers and is reported.
    for (int depth = 0; depth < 4 && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT); ++depth) {
        // The new inner value holds its own reference before reset drops the outer one, so moving
        // inward does not free what is about to be read.
        holder.reset(g_variant_get_variant(value));
        value = holder.get();
    }
    // The result is borrowed: it is either the caller's own value or one kept alive by holder, so
    // holder must outlive its use.
    return value;
}

// Records the key with the D-Bus type that came instead, such as "CanPlay (s)" for a string where
// a boolean belongs.
void wrong(std::vector<std::string>& wrongTyped, const char* key, GVariant* value) {
    wrongTyped.push_back(std::string(key) + " (" + g_variant_get_type_string(value) + ")");
}

// Object paths count as text because a track id is normally sent as one. The string is copied, so
// it outlives the variant.
std::optional<std::string> text(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return std::string(g_variant_get_string(value, nullptr));
    return std::nullopt;
}

// Accepts the signed and unsigned 16, 32 and 64 bit types, since players differ in what they send
// for lengths and positions. Doubles and bytes are refused.
std::optional<std::int64_t> integer(GVariant* value) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64)) {
        const guint64 v = g_variant_get_uint64(value);
        // A plain cast would turn a huge unsigned value negative, and a negative length would read
        // as a live stream; it is held at the largest signed value instead.
        return v > guint64(max) ? max : std::int64_t(v);
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT16)) return g_variant_get_int16(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT16)) return g_variant_get_uint16(value);
    return std::nullopt;
}

std::optional<bool> boolean(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(value) != FALSE;
    return std::nullopt;
}

std::optional<std::vector<std::string>> texts(GVariant* value) {
    // A lone string is taken as a list of one, for players that send the artist without an array.
    if (auto one = text(value)) return std::vector<std::string>{*one};
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return std::nullopt;
    std::vector<std::string> result;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    // "&s" lends a pointer into the array without copying; emplace_back makes the copy that is
    // kept.
    const gchar* item = nullptr;
    while (g_variant_iter_next(&iter, "&s", &item)) result.emplace_back(item);
    return result;
}

// Calls read(key, value) for every entry of an a{sv}.
template <class Read>
bool forEachEntry(GVariant* dictionary, Read read) {
    // Null and a wrong type both return false; the callers tell them apart by testing the pointer,
    // and report only the wrong type.
    if (!dictionary || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) return false;
    GVariantIter iter;
    g_variant_iter_init(&iter, dictionary);
    const gchar* key = nullptr;
    GVariant* boxed = nullptr;
    // "{&sv}" lends the key but hands over a new reference to the value, which owner must release
    // on each turn.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &boxed)) {
        Variant owner(boxed);
        Variant inner;
        // Key and value are good only during this call, so read has to copy what it keeps.
        read(key, unboxed(boxed, inner));
    }
    return true;
}

// The match is exact and case-sensitive. An unknown word gives nothing, so the caller keeps the
// old status and reports the value like a wrong type.
std::optional<PlaybackStatus> status(GVariant* value) {
    const auto name = text(value);
    if (!name) return std::nullopt;
    if (*name == "Playing") return PlaybackStatus::playing;
    if (*name == "Paused") return PlaybackStatus::paused;
    if (*name == "Stopped") return PlaybackStatus::stopped;
    return std::nullopt;
}

}  // namespace

// Starts from an empty track and ignores forEachEntry's result, so a null dictionary yields empty
// metadata without a report.
TrackMetadata metadata(GVariant* dictionary, std::vector<std::string>& wrongTyped) {
    TrackMetadata result;
    const auto readText = [&](const char* key, GVariant* value, std::string& into) {
        if (auto got = text(value))
            into = std::move(*got);
        else
            wrong(wrongTyped, key, value);
    };
    forEachEntry(dictionary, [&](const char* key, GVariant* value) {
        const std::string_view name = key;
        if (name == "mpris:trackid") {
            readText(key, value, result.trackId);
            // The "no track" path is cleared so that it is not taken for a real id;
            // MprisMapping::episodeId then falls back to the URL.
            if (result.trackId == noTrack) result.trackId.clear();
        } else if (name == "xesam:url") {
            readText(key, value, result.url);
        } else if (name == "xesam:title") {
            readText(key, value, result.title);
        } else if (name == "xesam:album") {
            readText(key, value, result.album);
        } else if (name == "mpris:artUrl") {
            readText(key, value, result.artUrl);
        } else if (name == "xesam:artist") {
            if (auto got = texts(value))
                result.artists = std::move(*got);
            else
                wrong(wrongTyped, key, value);
        } else if (name == "mpris:length") {
            if (auto got = integer(value))
                result.lengthUs = *got;
            else
                wrong(wrongTyped, key, value);
        }
    });
    return result;
}

// The flags in Applied tell the caller which of status, metadata, position and rate were really
// updated. The Can... properties change the snapshot without setting a flag.
Applied applyPlayer(PlayerSnapshot& player, GVariant* properties, Date now) {
    Applied applied;
    const auto flag = [&](const char* key, GVariant* value, bool& into) {
        if (auto got = boolean(value))
            into = *got;
        else
            wrong(applied.wrongTyped, key, value);
    };
    const bool isDictionary = forEachEntry(properties, [&](const char* key, GVariant* value) {
        const std::string_view name = key;
        if (name == "PlaybackStatus") {
            if (auto got = status(value)) {
                player.status = *got;
                applied.status = true;
            } else {
                wrong(applied.wrongTyped, key, value);
            }
        } else if (name == "Metadata") {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARDICT)) {
                // Replaced rather than merged: a new track without an album must not keep the
                // previous track's. Wrongly typed entries inside are reported, and the rest still
                // count.
                player.metadata = metadata(value, applied.wrongTyped);
                applied.metadata = true;
            } else {
                wrong(applied.wrongTyped, key, value);
            }
        } else if (name == "Position") {
            if (auto got = integer(value)) {
                player.positionUs = *got;
                // Must change together with positionUs, because positionMs adds the time passed
                // since this instant; an old instant with a new position would push playback too
                // far ahead.
                player.positionReadAt = now;
                applied.position = true;
            } else {
                wrong(applied.wrongTyped, key, value);
            }
        } else if (name == "Rate") {
            // JSON carries no NaN or infinity, and no player plays at such a rate.
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) &&
                std::isfinite(g_variant_get_double(value))) {
                player.rate = g_variant_get_double(value);
                applied.rate = true;
            } else {
                wrong(applied.wrongTyped, key, value);
            }
        } else if (name == "CanGoNext") {
            flag(key, value, player.canGoNext);
        } else if (name == "CanGoPrevious") {
            flag(key, value, player.canGoPrevious);
        } else if (name == "CanPlay") {
            flag(key, value, player.canPlay);
        } else if (name == "CanPause") {
            flag(key, value, player.canPause);
        } else if (name == "CanControl") {
            flag(key, value, player.canControl);
        }
    });
    // Null means there was nothing to apply and is no error; only a value that is not an a{sv} is
    // reported.
    if (!isDictionary && properties) wrong(applied.wrongTyped, "properties", properties);
    return applied;
}

// Handles the properties of the player application itself, merged the same way. It sets no flags,
// so only wrongTyped carries news back.
Applied applyRoot(PlayerSnapshot& player, GVariant* properties) {
    Applied applied;
    const bool isDictionary = forEachEntry(properties, [&](const char* key, GVariant* value) {
        const std::string_view name = key;
        if (name == "Identity") {
            if (auto got = text(value))
                player.identity = std::move(*got);
            else
                wrong(applied.wrongTyped, key, value);
        } else if (name == "CanRaise") {
            if (auto got = boolean(value))
                player.canRaise = *got;
            else
                wrong(applied.wrongTyped, key, value);
        }
    });
    if (!isDictionary && properties) wrong(applied.wrongTyped, "properties", properties);
    return applied;
}

}  // namespace MprisProperties
