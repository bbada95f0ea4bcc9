/*
 * Reads typed values out of one JSON object without throwing on bad input. open() checks that the
 * value is an object, and each decode method then looks its key up through member(), checks the
 * JSON kind and only then converts, so a failure comes back as an Error naming the key.
 */
#include "platform/activitykit/KeyedDecodingContainer.h"

#include "platform/activitykit/ActivityCoder.h"

#include <limits>

namespace {

Error typeMismatch(std::string_view key, std::string_view expected) {
    return Error{"typeMismatch: " + std::string(key) + " expected " + std::string(expected)};
}

}  // namespace

Expected<KeyedDecodingContainer> KeyedDecodingContainer::open(const nlohmann::json& value) {
    if (!value.is_object())
        return Error{std::string("typeMismatch: expected a keyed object, found ") + value.type_name()};
    // Only the address is kept, so a temporary JSON value must not be passed in.
    return KeyedDecodingContainer(value);
}

// Yields a pointer into the opened object, so nothing is copied during lookup. A key present with
// null is found here and fails later as a type mismatch, not as keyNotFound.
Expected<const nlohmann::json*> KeyedDecodingContainer::member(std::string_view key) const {
    const auto found = m_object->find(key);
    if (found == m_object->end()) return Error{"keyNotFound: " + std::string(key)};
    return &*found;
}

Expected<std::string> KeyedDecodingContainer::decodeString(std::string_view key) const {
    auto value = member(key);
    if (!value) return value.error();
    if (!(*value)->is_string()) return typeMismatch(key, "String");
    return (*value)->get<std::string>();
}

Expected<bool> KeyedDecodingContainer::decodeBool(std::string_view key) const {
    auto value = member(key);
    if (!value) return value.error();
    if (!(*value)->is_boolean()) return typeMismatch(key, "Bool");
    return (*value)->get<bool>();
}

Expected<std::int64_t> KeyedDecodingContainer::decodeInt64(std::string_view key) const {
    auto value = member(key);
    if (!value) return value.error();
    const nlohmann::json& number = **value;
    // The parser keeps non-negative integers unsigned, so 2^63 and above arrive as
    // unsigned values that must be refused here.
    if (number.is_number_unsigned()) {
        const auto unsignedValue = number.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return typeMismatch(key, "Int64");
        return static_cast<std::int64_t>(unsignedValue);
    }
    // Negative integers arrive here. A number stored as floating point is refused even when whole,
    // so 1.0 is a type mismatch.
    if (number.is_number_integer()) return number.get<std::int64_t>();
    return typeMismatch(key, "Int64");
}

Expected<double> KeyedDecodingContainer::decodeDouble(std::string_view key) const {
    auto value = member(key);
    if (!value) return value.error();
    if (!(*value)->is_number()) return typeMismatch(key, "Double");
    // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
    return (*value)->get<double>();
}

Expected<Date> KeyedDecodingContainer::decodeDate(std::string_view key) const {
    auto value = member(key);
    if (!value) return value.error();
    auto date = ActivityCoder::decodeDate(**value);
    if (!date) return typeMismatch(key, "Date");
    return *date;
}
