#include "platform/host/HttpMessage.h"

#include "platform/foundation/PercentEncoding.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char above 127 may be,
               // hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Calls visit(name, value) for each "name=value" piece between separators.
template <class Visit>
void eachPair(std::string_view text, char separator, Visit visit) {
    // The visitor returns true to stop. "a=1; b" split at ';' visits ("a", "1") and then ("b",
    // ""). An empty piece, as between the separators of "a=1&&b=2", is visited with an empty name.
    while (!text.empty()) {
        const auto end = text.find(separator);
        const std::string_view piece = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only the first '=' divides, so "t=x==" has the value "x==".
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) {
            if (visit(piece, std::string_view())) return;
        } else if (visit(piece.substr(0, equals), piece.substr(equals + 1))) {
            return;
        }
    }
}

// A method or a header name. strchr finds the string's terminator too, so a NUL byte is
// kept out first.
bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    });
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalIgnoringCase(key, name)) return value;
    // An absent header and one with an empty value look the same here; hasHeader tells them apart.
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return equalIgnoringCase(header.first, name); });
}

std::optional<std::string> HttpRequest::queryValue(std::string_view name) const {
    std::optional<std::string> found;
    // A malformed escape is kept as sent, and so matches no name and reads as no value.
    const auto decoded = [](std::string_view text) {
        std::optional<std::string> plain = percentDecode(text);
        return plain ? std::move(*plain) : std::string(text);
    };
    eachPair(query, '&', [&](std::string_view key, std::string_view value) {
        if (decoded(key) != name) return false;
        found = decoded(value);
        return true;
    });
    return found;
}

std::optional<std::string> HttpRequest::cookie(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [key, value] : headers) {
        // An exact comparison is enough because request names are stored in lower case. The search
        // goes on through further Cookie headers until one has the name.
        if (key != "cookie") continue;
        eachPair(value, ';', [&](std::string_view cookieName, std::string_view cookieValue) {
            if (cookieName != name) return false;
            found = std::string(cookieValue);
            return true;
        });
        if (found) break;
    }
    return found;
}

std::string HttpRequest::serializedHead() const {
    std::string out = method + " " + path + (query.empty() ? "" : "?" + query) + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    return out;
}

Expected<HttpRequestHead> parseRequestHead(std::string_view head) {
    HttpRequestHead parsed;
    const auto firstEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, firstEnd);
    std::string_view rest =
        firstEnd == std::string_view::npos ? std::string_view() : head.substr(firstEnd + 2);

    const auto space1 = requestLine.find(' ');
    const auto space2 = space1 == std::string_view::npos ? space1 : requestLine.find(' ', space1 + 1);
    if (space2 == std::string_view::npos || requestLine.find(' ', space2 + 1) != std::string_view::npos)
        return Error{"the request line is not \"METHOD /path HTTP/1.1\""};
    const std::string_view method = requestLine.substr(0, space1);
    const std::string_view target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    const std::string_view version = requestLine.substr(space2 + 1);
    if (!isToken(method) || target.empty() || target.front() != '/' ||
        (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return Error{"the request line is not \"METHOD /path HTTP/1.1\""};
    parsed.request.method = method;
    const auto question = target.find('?');
    parsed.request.path = target.substr(0, question);
    if (question != std::string_view::npos) parsed.request.query = target.substr(question + 1);

    std::optional<std::string> length;
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon)))
            return Error{"a header is not \"Name: value\""};
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            if (length && *length != value) return Error{"two different Content-Length headers"};
            length = std::string(value);
        }
        if (name == "expect" && value == "100-continue") parsed.expectsContinue = true;
        parsed.request.headers.emplace_back(std::move(name), std::string(value));
    }
    if (length) {
        if (length->empty() || length->size() > 18 ||
            !std::all_of(length->begin(), length->end(), [](unsigned char c) { return std::isdigit(c); }))
            return Error{"the Content-Length is no number"};
        parsed.contentLength = std::stoull(*length);
    }
    return parsed;
}

// Replacing a value keeps the header's place and the spelling it was first set with, so a name set
// only through here occurs once.
void HttpResponse::setHeader(std::string name, std::string value) {
    for (auto& [key, existing] : headers)
        if (equalIgnoringCase(key, name)) {
            existing = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

void HttpResponse::setContent(std::string content, std::string contentType) {
    body = std::move(content);
    setHeader("Content-Type", std::move(contentType));
}

// The status stays at its default of 200, and no-store keeps caches from replaying old events.
HttpResponse HttpResponse::eventStreamStarting(std::string firstEvents) {
    HttpResponse response;
    response.eventStream = true;
    response.setHeader("Content-Type", "text/event-stream");
    response.setHeader("Cache-Control", "no-store");
    response.body = std::move(firstEvents);
    return response;
}

std::string HttpResponse::serialized() const {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(httpReason(status)) + "\r\n";
    for (const auto& [name, value] : headers) {
        // A value is ours, but one with a line break would split the head; it is left out.
        if (value.find_first_of("\r\n") != std::string::npos) continue;
        out += name + ": " + value + "\r\n";
    }
    // A stream ends when the connection does, so it carries no length.
    if (!eventStream) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The empty line ends the head, and the body follows byte for byte.
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

std::string_view httpReason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 303:
            return "See Other";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}
