#include "platform/host/TapOutcome.h"

std::string_view TapOutcome::hitName(Hit hit) {
    switch (hit) {
        case Hit::none:
            return "none";
        case Hit::intent:
            return "intent";
        case Hit::link:
            return "link";
    }
    return "none";
}

nlohmann::json TapOutcome::toJSON() const {
    nlohmann::json result{{"hit", hitName(hit)}, {"performed", performed}};
    if (hit == Hit::intent) {
        result["intentType"] = intentType;
        result["parameters"] = parameters;
    }
    if (url) result["url"] = url->absoluteString();
    if (!performedBy.empty()) result["performedBy"] = performedBy;
    if (error) result["error"] = *error;
    return result;
}
