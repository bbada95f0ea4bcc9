/*
 * Turns the result of a hit test into a record of the tap and renders that record as JSON or as
 * short text. The factory fills in what was hit; whoever carries the tap out later sets performed,
 * performedBy and error, and the renderings read those fields together with the hit.
 */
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

// A button wins over a link when the hit carries both. With neither, the defaults stay: nothing
// hit, nothing performed.
TapOutcome TapOutcome::of(const SurfaceHit& hit) {
    TapOutcome outcome;
    if (hit.intent) {
        outcome.hit = Hit::intent;
        outcome.intentType = hit.intent->intentTypeName();
        outcome.parameters = hit.intent->parameterValues();
    } else if (hit.deepLink) {
        outcome.hit = Hit::link;
        outcome.url = hit.deepLink;
    }
    return outcome;
}

std::string TapOutcome::hitDescription() const {
    switch (hit) {
        case Hit::none:
            return "none";
        case Hit::intent: {
            std::string text = "intent " + intentType;
            // Strings are appended bare and other values as JSON, so {"command": "next",
            // "seconds": 15} gives " command=next seconds=15".
            if (parameters.is_object())
                for (const auto& [name, value] : parameters.items())
                    text += " " + name + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
            return text;
        }
        case Hit::link:
            return "link " + (url ? url->absoluteString() : std::string());
    }
    return "none";
}

nlohmann::json TapOutcome::toJSON() const {
    // The type and parameters appear only for an intent, even when empty, while url, performedBy
    // and error depend on being set.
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

std::string TapOutcome::summary() const {
    switch (hit) {
        case Hit::none:
            // The error here tells why there was no surface to hit, such as no activity running.
            return error ? "nothing to tap: " + *error : "nothing to tap there";
        case Hit::intent: {
            // The parameter values say what the button does ("next"); their names add nothing.
            std::string what;
            if (parameters.is_object())
                for (const auto& [name, value] : parameters.items()) {
                    if (!what.empty()) what += " ";
                    what += value.is_string() ? value.get<std::string>() : value.dump();
                }
            // An intent without parameters is named by its type, so the line never starts with the
            // arrow.
            if (what.empty()) what = intentType;
            if (!performed) return what + " → " + (error ? "not performed: " + *error : "not performed");
            // Any performer other than "host" reads as the player; the app's real name is only in
            // the JSON.
            return what + " → performed in the " + (performedBy == "host" ? "host" : "player");
        }
        case Hit::link: {
            const std::string link = url ? url->absoluteString() : std::string();
            if (!performed) return "did not open " + link + (error ? ": " + *error : std::string());
            return "opened " + link;
        }
    }
    return {};
}
