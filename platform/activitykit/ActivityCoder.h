#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The coder that carries activity records between the app and the extension.
//
// Dates travel as a JSON number of seconds since 2001-01-01T00:00:00Z, fractions
// allowed; both sides use this one form, so a date comes back as the same instant.
struct ActivityCoder {
    // The platform refuses an encoded attributes or content-state record longer than
    // this many bytes, so that every update fits one small push.
    static constexpr std::size_t maximumRecordBytes = 4096;

    static nlohmann::json encodeDate(Date date);
    // Any JSON number is a date; anything else is none.
    static std::optional<Date> decodeDate(const nlohmann::json& value);

    // The compact text of an encoded record, as it goes over the wire. Fails for a
    // value JSON cannot hold (a NaN or infinite number, text that is not UTF-8) rather
    // than writing something the other side would read differently, and for a text
    // longer than maximumRecordBytes.
    static Expected<std::string> encodedData(const nlohmann::json& record);
    // Parses the text of a record; fails for malformed JSON and for a text longer
    // than maximumRecordBytes.
    static Expected<nlohmann::json> decodedJSON(std::string_view data);

    static bool fitsRecordLimit(std::size_t encodedBytes) { return encodedBytes <= maximumRecordBytes; }
};
