#pragma once

#include "platform/host/transport/MessageCodec.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The messages between the widget host, host apps and tools (docs/protocol.md).
//
// The builders give each message without its "id"; the transport adds one when it
// sends a message as a request. Records travel as the JSON objects their encode()
// gives, untouched.
namespace HostProtocol {

// Raised when a message changes in a way an older peer would misread.
inline constexpr int version = 1;

// An app runs a few Live Activities at once, not a stream of them: past this many
// running, requestActivity is refused (the host checks; the kit checks first).
inline constexpr std::size_t maxRunningActivitiesPerApp = 8;

namespace Type {
inline constexpr std::string_view hello = "hello";
inline constexpr std::string_view reloadTimelines = "reloadTimelines";
inline constexpr std::string_view reloadAllTimelines = "reloadAllTimelines";
inline constexpr std::string_view requestActivity = "requestActivity";
inline constexpr std::string_view updateActivity = "updateActivity";
inline constexpr std::string_view endActivity = "endActivity";
inline constexpr std::string_view performIntent = "performIntent";
inline constexpr std::string_view openURL = "openURL";
inline constexpr std::string_view tap = "tap";
inline constexpr std::string_view status = "status";
// A face (a window, a page, a folder of pictures) showing the host's surfaces.
inline constexpr std::string_view subscribe = "subscribe";
inline constexpr std::string_view changed = "changed";
inline constexpr std::string_view state = "state";
inline constexpr std::string_view surface = "surface";
// Several surfaces in one request: what a face asks for at each tick of the clock.
inline constexpr std::string_view surfaces = "surfaces";
}  // namespace Type

namespace Role {
inline constexpr std::string_view app = "app";
inline constexpr std::string_view tool = "tool";
// A program that shows the host's surfaces; like an app, it stays connected.
inline constexpr std::string_view face = "face";
}  // namespace Role

inline nlohmann::json hello(std::string_view role, std::string_view name, std::string_view instance,
                            const std::vector<std::string>& intentTypes = {}) {
    nlohmann::json message{
        {"type", Type::hello}, {"role", role}, {"protocol", version}, {"name", name}, {"instance", instance}};
    if (role == Role::app) message["intentTypes"] = intentTypes;
    return message;
}

inline nlohmann::json reloadTimelines(std::string_view kind) {
    return {{"type", Type::reloadTimelines}, {"kind", kind}};
}

inline nlohmann::json reloadAllTimelines() {
    return {{"type", Type::reloadAllTimelines}};
}

inline nlohmann::json requestActivity(std::string_view activityId, std::string_view attributesType,
                                      const nlohmann::json& attributes, const nlohmann::json& contentState) {
    return {{"type", Type::requestActivity},
            {"activityId", activityId},
            {"attributesType", attributesType},
            {"attributes", attributes},
            {"contentState", contentState}};
}

inline nlohmann::json updateActivity(std::string_view activityId, const nlohmann::json& contentState) {
    return {{"type", Type::updateActivity}, {"activityId", activityId}, {"contentState", contentState}};
}

inline nlohmann::json endActivity(std::string_view activityId,
                                  const std::optional<nlohmann::json>& contentState = std::nullopt) {
    nlohmann::json message{{"type", Type::endActivity}, {"activityId", activityId}};
    if (contentState) message["contentState"] = *contentState;
    return message;
}

inline nlohmann::json performIntent(std::string_view intentType, const nlohmann::json& parameters) {
    return {{"type", Type::performIntent}, {"intentType", intentType}, {"parameters", parameters}};
}

inline nlohmann::json openURL(std::string_view url) {
    return {{"type", Type::openURL}, {"url", url}};
}

inline nlohmann::json tap(std::string_view surface, double x, double y, bool perform) {
    return {{"type", Type::tap}, {"surface", surface}, {"x", x}, {"y", y}, {"perform", perform}};
}

inline nlohmann::json status() {
    return {{"type", Type::status}};
}

// Instants travel as seconds since 1970, exactly as the face asks for them.
inline nlohmann::json subscribe() {
    return {{"type", Type::subscribe}};
}

inline nlohmann::json changed(std::uint64_t version) {
    return MessageCodec::notification({{"type", Type::changed}, {"version", version}});
}

inline nlohmann::json state(double at) {
    return {{"type", Type::state}, {"at", at}};
}

// scale 0: the device's.
inline nlohmann::json surface(std::string_view surface, double at, double scale) {
    return {{"type", Type::surface}, {"surface", surface}, {"at", at}, {"scale", scale}};
}

// The surfaces named, each answered as `surface` answers it (or with why it is not
// shown), in one reply. scale 0: the device's.
inline nlohmann::json surfaces(const std::vector<std::string>& names, double at, double scale) {
    return {{"type", Type::surfaces}, {"surfaces", names}, {"at", at}, {"scale", scale}};
}

}  // namespace HostProtocol
