#pragma once

#include "platform/foundation/Expected.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>

// The records of one kind of Live Activity: attributes fixed for the activity's life,
// and a nested ContentState that the app replaces while it runs. The framework moves
// both in their keyed JSON form, so both encode and decode; it compares and hashes
// content states to skip updates that change nothing.
template <class Attributes>
concept ActivityAttributes = requires(const Attributes& attributes,
                                      const typename Attributes::ContentState& state,
                                      const nlohmann::json& json) {
    typename Attributes::ContentState;
    { attributes.encode() } -> std::same_as<nlohmann::json>;
    { Attributes::decode(json) } -> std::same_as<Expected<Attributes>>;
    { state.encode() } -> std::same_as<nlohmann::json>;
    { Attributes::ContentState::decode(json) } -> std::same_as<Expected<typename Attributes::ContentState>>;
    { state == state } -> std::convertible_to<bool>;
    { std::hash<typename Attributes::ContentState>{}(state) } -> std::convertible_to<std::size_t>;
};
