#pragma once

#include "platform/foundation/Expected.h"
#include "platform/foundation/JSON.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// What the host app last played, as it tells the home-screen widget. The host app
// writes it to the state file of the shared container; the extension only reads it.
struct WidgetState {
    std::string id;
    std::string title;
    std::string podcast;
    // Already formatted by the host app ("12:34 / 45:00") and shown unchanged.
    std::string time;
    double percent = 0;
    bool hasProgress = false;
    bool playing = false;
    bool live = false;
    // The one default that is true: a record built from nothing shows the empty form.
    bool empty = true;
    bool dark = false;
    // File name of the artwork inside the shared container; empty means none.
    std::string art;

    // The JSON keys, in field order. A key's text is its member's name.
    enum class CodingKeys { id, title, podcast, time, percent, hasProgress, playing, live, empty, dark, art };
    static constexpr std::array<CodingKeys, 11> allCodingKeys = {
        CodingKeys::id,      CodingKeys::title,       CodingKeys::podcast, CodingKeys::time,
        CodingKeys::percent, CodingKeys::hasProgress, CodingKeys::playing, CodingKeys::live,
        CodingKeys::empty,   CodingKeys::dark,        CodingKeys::art,
    };
    static std::string_view stringValue(CodingKeys key);
    // The member named by a text (matched case-sensitively), or none.
    static std::optional<CodingKeys> codingKey(std::string_view stringValue);
    // No member has an integer value, so this is always none.
    static std::optional<CodingKeys> codingKey(int intValue);
    static std::optional<int> intValue(CodingKeys key);

    // Reads a record leniently, one key at a time: a key that is absent, null or of
    // another JSON type keeps its default. Fails only when the value is no object.
    static Expected<WidgetState> decode(const JSON& value);
    // All eleven keys, also those that hold their defaults.
    JSON encode() const;

    bool operator==(const WidgetState&) const = default;
};
