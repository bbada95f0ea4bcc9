#include "platform/activitykit/ActivityCoder.h"

#include "platform/foundation/JSON.h"

nlohmann::json ActivityCoder::encodeDate(Date date) {
    return date.timeIntervalSinceReferenceDate();
}

std::optional<Date> ActivityCoder::decodeDate(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    return Date::fromTimeIntervalSinceReferenceDate(value.get<double>());
}

Expected<std::string> ActivityCoder::encodedData(const nlohmann::json& record) {
    // A NaN would otherwise travel as null and fail on the other side as a type
    // mismatch; refuse it here, where the sender can still be told.
    Expected<std::string> encoded = JSONSerialization::encode(record);
    if (!encoded) return Error{"invalidValue: " + encoded.error().message};
    std::string text = std::move(encoded).value();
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
