#pragma once

// What performing an intent yields. The control intents return the empty result:
// no value, no dialog, no view.
struct IntentResult {
    static IntentResult result() { return {}; }
    bool operator==(const IntentResult&) const = default;
};
