/*
 * Converts the activity's attributes and its content state to and from JSON, and gives the state
 * an equality with a matching hash. Decoding reads all keys before it builds an object, so a
 * failure never yields a half-filled one. Encoding writes the same key names, so the two sides
 * must change together. A new state field also belongs in the constructor, operator== and the
 * hash, and states that compare equal must feed the hasher the same bytes.
 */
#include "live_activity/PlaybackActivityAttributes.h"

#include "platform/activitykit/ActivityCoder.h"
#include "platform/activitykit/KeyedDecodingContainer.h"
#include "platform/foundation/UnicodeText.h"

#include <bit>

namespace {

// FNV-1a over the fields' bytes, fed in declaration order.
class StateHasher {
public:
    void combine(const void* bytes, std::size_t count) {
        const auto* data = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < count; ++i) {
            // Xor before multiply is what makes this the 1a variant. The product wraps modulo
            // 2^64, which is well defined for an unsigned type.
            m_value ^= data[i];
            m_value *= 1099511628211ULL;
        }
    }
    void combine(std::string_view text) {
        // The length first, so that ("ab", "c") and ("a", "bc") feed different bytes.
        combine(static_cast<std::uint64_t>(text.size()));
        combine(text.data(), text.size());
    }
    // A flag always feeds exactly one byte, 0 or 1.
    void combine(bool flag) {
        const unsigned char byte = flag ? 1 : 0;
        combine(&byte, 1);
    }
    // The eight bytes go in as they lie in memory, so the hash depends on the machine's byte order
    // and suits use within a process, not storage.
    void combine(std::uint64_t word) { combine(&word, sizeof word); }
    std::size_t value() const { return static_cast<std::size_t>(m_value); }

private:
    std::uint64_t m_value = 14695981039346656037ULL;
};

}  // namespace

// playing and live are neighbours of one type, as are positionMs and durationMs, so a swapped pair
// still compiles. Callers must keep this order.
PlaybackActivityAttributes::ContentState::ContentState(std::string title, std::string podcast, bool playing,
                                                       bool live, std::int64_t positionMs,
                                                       std::int64_t durationMs, double rate, bool dark,
                                                       Date anchor)
    : title(std::move(title)),
      podcast(std::move(podcast)),
      playing(playing),
      live(live),
      positionMs(positionMs),
      durationMs(durationMs),
      rate(rate),
      dark(dark),
      anchor(anchor) {}

Expected<PlaybackActivityAttributes::ContentState> PlaybackActivityAttributes::ContentState::decode(
    const nlohmann::json& json) {
    // Keys are read in declaration order and the first failure ends the decode, so
    // the message always names the first bad key.
    auto container = KeyedDecodingContainer::open(json);
    if (!container) return container.error();
    auto title = container->decodeString("title");
    if (!title) return title.error();
    auto podcast = container->decodeString("podcast");
    if (!podcast) return podcast.error();
    auto playing = container->decodeBool("playing");
    if (!playing) return playing.error();
    auto live = container->decodeBool("live");
    if (!live) return live.error();
    auto positionMs = container->decodeInt64("positionMs");
    if (!positionMs) return positionMs.error();
    auto durationMs = container->decodeInt64("durationMs");
    if (!durationMs) return durationMs.error();
    auto rate = container->decodeDouble("rate");
    if (!rate) return rate.error();
    auto dark = container->decodeBool("dark");
    if (!dark) return dark.error();
    auto anchor = container->decodeDate("anchor");
    if (!anchor) return anchor.error();
    // Reached only when all nine reads succeeded, so each dereference here has a value and the two
    // strings can be moved out.
    return ContentState(std::move(*title), std::move(*podcast), *playing, *live, *positionMs, *durationMs,
                        *rate, *dark, *anchor);
}

// The anchor goes through ActivityCoder and not straight into the JSON, since decode() reads it
// back with decodeDate().
nlohmann::json PlaybackActivityAttributes::ContentState::encode() const {
    return nlohmann::json{
        {"title", title},
        {"podcast", podcast},
        {"playing", playing},
        {"live", live},
        {"positionMs", positionMs},
        {"durationMs", durationMs},
        {"rate", rate},
        {"dark", dark},
        {"anchor", ActivityCoder::encodeDate(anchor)},
    };
}

bool operator==(const PlaybackActivityAttributes::ContentState& lhs,
                const PlaybackActivityAttributes::ContentState& rhs) {
    // Titles and podcasts match by canonical equivalence, not by bytes: "é" as one code point
    // equals "e" followed by a combining acute accent.
    return canonicallyEquivalent(lhs.title, rhs.title) && canonicallyEquivalent(lhs.podcast, rhs.podcast) &&
           lhs.playing == rhs.playing && lhs.live == rhs.live && lhs.positionMs == rhs.positionMs &&
           lhs.durationMs == rhs.durationMs && lhs.rate == rhs.rate && lhs.dark == rhs.dark &&
           lhs.anchor == rhs.anchor;
}

std::size_t std::hash<PlaybackActivityAttributes::ContentState>::operator()(
    const PlaybackActivityAttributes::ContentState& state) const {
    StateHasher hasher;
    // The canonical form is hashed because operator== ignores such differences; hashing the raw
    // bytes could give equal states different hashes.
    hasher.combine(std::string_view(canonicalForm(state.title)));
    hasher.combine(std::string_view(canonicalForm(state.podcast)));
    hasher.combine(state.playing);
    hasher.combine(state.live);
    // A signed 64-bit value converts equally well to bool and to uint64_t, so without the cast the
    // call would be ambiguous. Negative values keep their bits: -1 feeds eight 0xFF bytes.
    hasher.combine(static_cast<std::uint64_t>(state.positionMs));
    hasher.combine(static_cast<std::uint64_t>(state.durationMs));
    // -0 == +0, so both must feed the bits of +0.
    hasher.combine(std::bit_cast<std::uint64_t>(state.rate == 0 ? 0.0 : state.rate));
    hasher.combine(state.dark);
    // Equal anchors feed equal words as long as Date's hash agrees with its own equality.
    hasher.combine(static_cast<std::uint64_t>(std::hash<Date>{}(state.anchor)));
    return hasher.value();
}

Expected<PlaybackActivityAttributes> PlaybackActivityAttributes::decode(const nlohmann::json& json) {
    auto container = KeyedDecodingContainer::open(json);
    if (!container) return container.error();
    auto episodeId = container->decodeString("episodeId");
    if (!episodeId) return episodeId.error();
    return PlaybackActivityAttributes(std::move(*episodeId));
}

nlohmann::json PlaybackActivityAttributes::encode() const {
    // The double braces make an object with one key; with single braces the library would build an
    // array of two strings.
    return nlohmann::json{{"episodeId", episodeId}};
}
