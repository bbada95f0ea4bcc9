#pragma once

#include "platform/foundation/URL.h"
#include "platform/host/Surface.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// What a tap on a surface hit and, when it was carried out, what came of it.
struct TapOutcome {
    enum class Hit { none, intent, link };

    Hit hit = Hit::none;
    // The button's intent: its type name and its parameters as stored with the button.
    std::string intentType;
    nlohmann::json parameters = nlohmann::json::object();
    // The deep link opened by a tap outside every button.
    std::optional<URL> url;

    bool performed = false;
    // Who carried it out: the app's name, or "host" for an intent that runs where it was made.
    std::string performedBy;
    // Why it was not carried out, or what went wrong when it was.
    std::optional<std::string> error;

    // {"hit": "intent" | "link" | "none", "intentType", "parameters", "url",
    //  "performed", "performedBy", "error"}, the fields that do not apply left out.
    // What a hit test found, not carried out yet.
    static TapOutcome of(const SurfaceHit& hit);

    nlohmann::json toJSON() const;
    // What the tap hits in a few words: "intent TovanaWidgetControlIntent command=next",
    // "link tovana://player?id=e1", "none".
    std::string hitDescription() const;
    // One line for people: "toggle → performed in the player", "opened tovana://player?id=e1",
    // "next → not performed: no connected app performs ...".
    std::string summary() const;
    static std::string_view hitName(Hit hit);
};
