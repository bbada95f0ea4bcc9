#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/UIImage.h"
#include "shared/WidgetState.h"

#include <memory>

// One timeline entry of the home-screen widget.
//
// Every entry the loader builds has `art` exactly when `state.art` is not empty: the
// loader clears the name when no image could be made from it.
struct TovanaEntry {
    // When the entry becomes current: the moment it was built.
    Date date;
    WidgetState state;
    // The decoded artwork, or none. Images are immutable, so entries share them.
    std::shared_ptr<const UIImage> art;

    // The entry's values for tools: its date in ISO 8601, every state field under its
    // own name, and the image's pixel size ("image": {"width": 600, "height": 600}) or null.
    OrderedJSON debugDump() const {
        OrderedJSON dump;
        dump["date"] = date.iso8601();
        const JSON fields = state.encode();
        for (const auto key : WidgetState::allCodingKeys) {
            const std::string name(WidgetState::stringValue(key));
            dump[name] = fields.at(name);
        }
        if (art)
            dump["image"] = {{"width", art->pixelWidth()}, {"height", art->pixelHeight()}};
        else
            dump["image"] = nullptr;
        return dump;
    }
};
