#include "platform/host/transport/MessageCodec.h"

#include "platform/foundation/JSON.h"

#include <algorithm>
#include <vector>

namespace MessageCodec {

namespace {

// A text value of the top-level object long enough to be worth copying rather than
// lexing (a picture in base64), made of printable ASCII without escapes: its bytes are
// its value.
struct LongText {
    std::string_view key;
    std::size_t begin = 0;  // the value's first byte, after its opening quote
    std::size_t end = 0;    // its closing quote
};
constexpr std::size_t longTextBytes = 4096;

bool plainPrintable(std::string_view text) {
    bool plain = true;
    for (const unsigned char c : text) plain &= c >= 0x20 && c < 0x7f;
    return plain;
}

struct Scan {
    bool tooDeep = false;
    std::vector<LongText> longTexts;
};

// One pass over the line before the parser sees it: nesting is measured, so that
// hostile input is turned away without building a deep value at all, and the long
// plain texts of the top-level object are found. A text is skipped to its closing
// quote at once. Keys are compared as written, so the texts are found only when no
// key has an escape and none comes twice (the parser's own rule then decides which
// value stands).
Scan scan(std::string_view text) {
    Scan result;
    std::vector<std::string_view> keys;
    bool anyEscapedKey = false;
    int depth = 0;
    bool afterColon = false;
    std::string_view key;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t begin = i + 1;
            std::size_t end = begin;
            bool escaped = false;
            for (;;) {
                const std::size_t quote = text.find('"', end);
                if (quote == std::string_view::npos) return result;  // the parser says what is wrong
                const std::size_t backslash = text.substr(0, quote).find('\\', end);
                if (backslash == std::string_view::npos) {
                    end = quote;
                    break;
                }
                escaped = true;
                end = backslash + 2;
            }
            const std::string_view inside = text.substr(begin, end - begin);
            if (depth == 1 && !afterColon) {
                key = inside;
                keys.push_back(inside);
                anyEscapedKey |= escaped;
            } else if (depth == 1 && afterColon && !escaped && inside.size() >= longTextBytes &&
                       plainPrintable(inside)) {
                result.longTexts.push_back({key, begin, end});
            }
            i = end + 1;
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                result.tooDeep = true;
                return result;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (depth == 1 && c == ':') {
            afterColon = true;
        } else if (depth == 1 && c == ',') {
            afterColon = false;
        }
        ++i;
    }
    std::sort(keys.begin(), keys.end());
    if (anyEscapedKey || std::adjacent_find(keys.begin(), keys.end()) != keys.end()) result.longTexts.clear();
    return result;
}

Expected<nlohmann::json> plainParse(std::string_view line) {
    auto value = JSONSerialization::parse(line);
    if (!value) return Error{"malformed message: " + value.error().message};
    if (!value->is_object()) return Error{"malformed message: not a JSON object"};
    return value;
}

}  // namespace

Expected<nlohmann::json> parse(std::string_view line, std::size_t maxBytes) {
    if (line.size() > maxBytes)
        return Error{"message too large (the limit is " + std::to_string(maxBytes) + " bytes)"};
    const Scan found = scan(line);
    if (found.tooDeep)
        return Error{"malformed message: nested deeper than " + std::to_string(maxDepth) + " levels"};
    if (found.longTexts.empty()) return plainParse(line);
    // The long texts are left out of what the parser reads (each becomes "") and put in
    // place afterwards: lexing them byte by byte costs many times the copy.
    std::string shortened;
    std::size_t from = 0;
    for (const LongText& text : found.longTexts) {
        shortened.append(line.substr(from, text.begin - from));
        from = text.end;
    }
    shortened.append(line.substr(from));
    Expected<nlohmann::json> value = plainParse(shortened);
    if (!value) return value;
    for (const LongText& text : found.longTexts) {
        const auto slot = value->find(text.key);
        if (slot == value->end() || *slot != "") return plainParse(line);
        *slot = std::string(line.substr(text.begin, text.end - text.begin));
    }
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

Kind kindOf(const nlohmann::json& message) {
    if (!message.is_object()) return Kind::request;
    if (const auto type = message.find("type"); type != message.end() && *type == replyType)
        return Kind::reply;
    const auto marked = message.find(notificationField);
    if (marked != message.end() && marked->is_boolean() && marked->get<bool>()) return Kind::notification;
    return Kind::request;
}

nlohmann::json notification(nlohmann::json message) {
    if (!message.is_object()) message = nlohmann::json::object();
    message.erase("id");
    message[notificationField] = true;
    return message;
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
