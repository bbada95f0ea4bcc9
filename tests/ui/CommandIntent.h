#pragma once

#include "platform/ui/ButtonIntent.h"

#include <string>

// A stand-in for a control intent: it carries one command text as its parameter.
struct CommandIntent : ButtonIntent {
    explicit CommandIntent(std::string command) : command(std::move(command)) {}
    std::string intentTypeName() const override { return "CommandIntent"; }
    nlohmann::json parameterValues() const override { return {{"command", command}}; }
    std::string command;
};
