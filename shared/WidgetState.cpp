/*
 * Converts the widget record to and from JSON through one table of key texts, so reading and
 * writing use the same spelling. Decoding looks up each key by itself and overwrites a default
 * only when the JSON type fits; encoding writes every field back. A partial record that is decoded
 * and encoded again therefore comes out complete.
 */
#include "shared/WidgetState.h"

namespace {

// Indexed by the enumerator's numeric value, so the order here must match CodingKeys: percent has
// the value 4 and finds the fifth text. The assertion below compares the counts only, so the order
// has to be kept by hand.
constexpr std::string_view keyNames[] = {"id",      "title", "podcast", "time", "percent", "hasProgress",
                                         "playing", "live",  "empty",   "dark", "art"};
static_assert(std::size(keyNames) == WidgetState::allCodingKeys.size());

// The result points into the object passed in and is usable only while that JSON lives unchanged.
// A key that holds null still gives a pointer; the type checks of the callers turn it away.
const JSON* member(const JSON& object, WidgetState::CodingKeys key) {
    const auto found = object.find(WidgetState::stringValue(key));
    return found == object.end() ? nullptr : &*found;
}

void readText(const JSON& object, WidgetState::CodingKeys key, std::string& field) {
    if (const JSON* value = member(object, key); value && value->is_string())
        field = value->get<std::string>();
}

void readFlag(const JSON& object, WidgetState::CodingKeys key, bool& field) {
    if (const JSON* value = member(object, key); value && value->is_boolean()) field = value->get<bool>();
}

}  // namespace

std::string_view WidgetState::stringValue(CodingKeys key) {
    return keyNames[static_cast<std::size_t>(key)];
}

std::optional<WidgetState::CodingKeys> WidgetState::codingKey(std::string_view stringValue) {
    for (const CodingKeys key : allCodingKeys)
        if (keyNames[static_cast<std::size_t>(key)] == stringValue) return key;
    return std::nullopt;
}

std::optional<WidgetState::CodingKeys> WidgetState::codingKey(int) {
    return std::nullopt;
}

std::optional<int> WidgetState::intValue(CodingKeys) {
    return std::nullopt;
}

Expected<WidgetState> WidgetState::decode(const JSON& value) {
    // 1. Only an object can be read by key; nothing else is attempted.
    if (!value.is_object())
        return Error{"The widget state is not a JSON object but " + std::string(value.type_name()) + "."};

    // 2. Start from the defaults, 3. read each key on its own in field order.
    WidgetState state;
    readText(value, CodingKeys::id, state.id);
    readText(value, CodingKeys::title, state.title);
    readText(value, CodingKeys::podcast, state.podcast);
    readText(value, CodingKeys::time, state.time);
    // Whole numbers and fractions both count, but a text such as "28" leaves the default 0. No
    // range is enforced here, so a caller that needs limits must apply them.
    if (const JSON* percent = member(value, CodingKeys::percent); percent && percent->is_number())
        // Floating point first, then an integer of either sign converted to floating point.
        state.percent = percent->get<double>();
    readFlag(value, CodingKeys::hasProgress, state.hasProgress);
    readFlag(value, CodingKeys::playing, state.playing);
    readFlag(value, CodingKeys::live, state.live);
    readFlag(value, CodingKeys::empty, state.empty);
    readFlag(value, CodingKeys::dark, state.dark);
    readText(value, CodingKeys::art, state.art);
    // 4. Keys outside the eleven were never looked at.
    return state;
}

JSON WidgetState::encode() const {
    JSON object = JSON::object();
    object[std::string(stringValue(CodingKeys::id))] = id;
    object[std::string(stringValue(CodingKeys::title))] = title;
    object[std::string(stringValue(CodingKeys::podcast))] = podcast;
    object[std::string(stringValue(CodingKeys::time))] = time;
    object[std::string(stringValue(CodingKeys::percent))] = percent;
    object[std::string(stringValue(CodingKeys::hasProgress))] = hasProgress;
    object[std::string(stringValue(CodingKeys::playing))] = playing;
    object[std::string(stringValue(CodingKeys::live))] = live;
    object[std::string(stringValue(CodingKeys::empty))] = empty;
    object[std::string(stringValue(CodingKeys::dark))] = dark;
    object[std::string(stringValue(CodingKeys::art))] = art;
    return object;
}
