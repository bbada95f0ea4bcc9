#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

// What a button holds: an intent that the host performs when the button is tapped.
//
// The intent framework implements this; the view layer only keeps the intent and
// lets the host read what it needs to carry it elsewhere: the intent's type name
// and its parameters as JSON (for a control intent, {"command": "next"}). Only the
// declaration of the JSON type is included: every view header reaches this one, and
// the whole JSON library would be parsed by each unit that draws or lays out a view.
class ButtonIntent {
public:
    virtual ~ButtonIntent() = default;
    virtual std::string intentTypeName() const = 0;
    virtual nlohmann::json parameterValues() const = 0;
};
