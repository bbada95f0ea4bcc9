#pragma once

#include "platform/foundation/Expected.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The envelope of the messages on a socket: one JSON object per line.
//
// A request names its kind in "type" and carries an "id", a whole number the sender
// chose; the receiver answers it with exactly one reply,
// {"type": "reply", "id": <the same>, "ok": true | false, "error": "..."} plus any
// result fields. A line that could not be read is answered with "id" null.
// A notification names its kind in "type" and says "notification": true, with no id:
// it expects no reply and gets none, not even when it is not understood.
namespace MessageCodec {

// 64 KiB holds the largest record with room to spare (the activity records are
// capped at 4 KiB each); a longer line is refused rather than buffered.
inline constexpr std::size_t maxMessageBytes = 64 * 1024;
// What the listening side sends may be longer, because a status reply lists all that
// the host holds: 64 connections whose hellos may each fill a line, and the running
// and ended activities with two 4 KiB records each come to about 5 MiB at the most.
// Its peers are checked to be the same user before a byte is read.
inline constexpr std::size_t maxServerMessageBytes = 16 * 1024 * 1024;
// Deeper than any message of the protocol, shallow enough that nothing recursive
// that handles a parsed message can run out of stack.
inline constexpr int maxDepth = 32;

inline constexpr std::string_view replyType = "reply";
inline constexpr std::string_view notificationField = "notification";

enum class Kind { request, reply, notification };
// What a message is by its envelope: "type" "reply" makes it a reply, "notification"
// true (and no reply type) a notification, anything else a request.
Kind kindOf(const nlohmann::json& message);

// The object on one line, or why it is not one.
Expected<nlohmann::json> parse(std::string_view line, std::size_t maxBytes = maxMessageBytes);

// The line for a message, without its newline; invalid UTF-8 in texts is replaced
// rather than failing the write. Fails when the line would exceed maxBytes.
Expected<std::string> serialize(const nlohmann::json& message, std::size_t maxBytes = maxMessageBytes);

// The request id of a message, when it has a usable one.
std::optional<std::int64_t> requestId(const nlohmann::json& message);

nlohmann::json reply(std::optional<std::int64_t> id, nlohmann::json fields = nlohmann::json::object());
// The message as a notification: marked so, and without an id.
nlohmann::json notification(nlohmann::json message);
nlohmann::json errorReply(std::optional<std::int64_t> id, std::string_view error);

}  // namespace MessageCodec
