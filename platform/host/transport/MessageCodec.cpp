/*
 * Turns one line of text into a JSON object and back, with the size checked both ways, and builds
 * the reply envelopes. Parsing runs its checks from cheap to costly: length, then nesting, then
 * the real parse, then the object test. Failures to read or write come back as an Error.
 */
#include "platform/host/transport/MessageCodec.h"

#include "platform/foundation/JSON.h"

namespace MessageCodec {

namespace {

// Measures nesting before the parser sees the text, so that hostile input is turned
// away without building a deep value at all.
bool nestsTooDeeply(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        // Brackets inside a string are only text, so {"a":"[["} has depth 1. An escaped quote does
        // not end the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Exactly maxDepth open brackets pass; the 33rd is refused.
            if (++depth > maxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace

Expected<nlohmann::json> parse(std::string_view line, std::size_t maxBytes) {
    if (line.size() > maxBytes)
        return Error{"message too large (the limit is " + std::to_string(maxBytes) + " bytes)"};
    if (nestsTooDeeply(line))
        return Error{"malformed message: nested deeper than " + std::to_string(maxDepth) + " levels"};
    auto value = JSONSerialization::parse(line);
    if (!value) return Error{"malformed message: " + value.error().message};
    if (!value->is_object()) return Error{"malformed message: not a JSON object"};
    return value;
}

Expected<std::string> serialize(const nlohmann::json& message, std::size_t maxBytes) {
    std::string line;
    try {
        // Indent -1 puts everything on one line, and a newline inside a text is written as an
        // escape, so the newline that ends a message stays unambiguous.
        line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception& error) {
        return Error{std::string("cannot write the message: ") + error.what()};
    }
    if (line.size() > maxBytes)
        return Error{"message too large (" + std::to_string(line.size()) + " bytes; the limit is " +
                     std::to_string(maxBytes) + ")"};
    return line;
}

std::optional<std::int64_t> requestId(const nlohmann::json& message) {
    if (!message.is_object()) return std::nullopt;
    const auto found = message.find("id");
    if (found == message.end()) return std::nullopt;
    // Tested first, since is_number_integer() is also true for unsigned values; 2^63 would
    // otherwise turn into a negative id.
    if (found->is_number_unsigned()) {
        const auto id = found->get<std::uint64_t>();
        if (id > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(id);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
}

nlohmann::json reply(std::optional<std::int64_t> id, nlohmann::json fields) {
    nlohmann::json message = fields.is_object() ? std::move(fields) : nlohmann::json::object();
    // Set after the caller's fields, so type, id and ok win over entries of the same name.
    message["type"] = replyType;
    message["id"] = id ? nlohmann::json(*id) : nlohmann::json(nullptr);
    message["ok"] = true;
    return message;
}

nlohmann::json errorReply(std::optional<std::int64_t> id, std::string_view error) {
    nlohmann::json message = reply(id);
    message["ok"] = false;
    message["error"] = error;
    return message;
}

}  // namespace MessageCodec
