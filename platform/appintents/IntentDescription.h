#pragma once

#include "platform/appintents/LocalizedStringResource.h"

// What an intent does, in one sentence, as the system shows it beside the intent.
struct IntentDescription {
    LocalizedStringResource descriptionText;

    explicit IntentDescription(LocalizedStringResource descriptionText)
        : descriptionText(std::move(descriptionText)) {}

    bool operator==(const IntentDescription&) const = default;
};
