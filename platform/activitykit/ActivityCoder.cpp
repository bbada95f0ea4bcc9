#include "platform/activitykit/ActivityCoder.h"

#include "platform/foundation/JSON.h"

#include <cmath>

namespace {

// The path of the first number JSON cannot write, or none when every number is finite.
std::optional<std::string> firstNonFiniteNumber(const nlohmann::json& value, const std::string& path) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return path.empty() ? "value" : path;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (auto found = firstNonFiniteNumber(member, path.empty() ? key : path + "." + key))
                return found;
    } else if (value.is_array()) {
        std::size_t index = 0;
        for (const auto& element : value) {
            if (auto found = firstNonFiniteNumber(element, path + "[" + std::to_string(index) + "]"))
                return found;
            ++index;
        }
    }
    return std::nullopt;
}

}  // namespace

nlohmann::json ActivityCoder::encodeDate(Date date) {
    return date.timeIntervalSinceReferenceDate();
}

std::optional<Date> ActivityCoder::decodeDate(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    return Date::fromTimeIntervalSinceReferenceDate(value.get<double>());
}

Expected<std::string> ActivityCoder::encodedData(const nlohmann::json& record) {
    // The JSON writer turns NaN and infinities into null, which would decode as a
    // type mismatch on the other side: refuse them here instead.
    if (auto path = firstNonFiniteNumber(record, {}))
        return Error{"invalidValue: " + *path + " is not a finite number"};
    std::string text;
    try {
        text = record.dump();
    } catch (const nlohmann::json::exception&) {
        return Error{"invalidValue: the record holds text that is not valid UTF-8"};
    }
    if (!fitsRecordLimit(text.size()))
        return Error{"recordTooLarge: " + std::to_string(text.size()) + " bytes, more than the " +
                     std::to_string(maximumRecordBytes) + " allowed"};
    return text;
}

Expected<nlohmann::json> ActivityCoder::decodedJSON(std::string_view data) {
    if (!fitsRecordLimit(data.size()))
        return Error{"recordTooLarge: " + std::to_string(data.size()) + " bytes, more than the " +
                     std::to_string(maximumRecordBytes) + " allowed"};
    auto value = JSONSerialization::parse(data);
    if (!value) return Error{"dataCorrupted: " + value.error().message};
    return std::move(*value);
}
