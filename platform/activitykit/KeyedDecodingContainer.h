#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Expected.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// Strict, keyed reading of one JSON object, as the activity coder reads records.
//
// Each read names its key; a key that is missing fails with "keyNotFound: <key>", a
// value of another kind with "typeMismatch: <key> expected <Kind>". Keys are matched
// case-sensitively, and keys nobody reads are ignored. The container refers to the
// object it was opened on, which must outlive it.
class KeyedDecodingContainer {
public:
    // Fails unless the value is a JSON object.
    static Expected<KeyedDecodingContainer> open(const nlohmann::json& value);

    Expected<std::string> decodeString(std::string_view key) const;
    // Only true and false; 0 and 1 are numbers, not booleans.
    Expected<bool> decodeBool(std::string_view key) const;
    // A JSON integer that fits a signed 64-bit value; 1.5 and 2^63 do not.
    Expected<std::int64_t> decodeInt64(std::string_view key) const;
    // Any JSON number: the integer 1 reads as 1.0.
    Expected<double> decodeDouble(std::string_view key) const;
    // A date in the activity coder's form.
    Expected<Date> decodeDate(std::string_view key) const;

private:
    explicit KeyedDecodingContainer(const nlohmann::json& object) : m_object(&object) {}
    Expected<const nlohmann::json*> member(std::string_view key) const;

    const nlohmann::json* m_object;
};
