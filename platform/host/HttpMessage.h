#pragma once

#include "platform/foundation/Expected.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One HTTP request as HttpServer read it: the head, and the body once it is in.
struct HttpRequest {
    std::string method;
    // The target's path and its query (what follows "?"), as sent; nothing is decoded.
    std::string path;
    std::string query;
    // Names in lower case, in the order they came.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (any case), or empty.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // A parameter of the query, its %XX escapes decoded ("+" stays a plus: an instant's
    // zone such as +08:00 is often sent as it is).
    std::optional<std::string> queryValue(std::string_view name) const;
    // A cookie from the Cookie headers.
    std::optional<std::string> cookie(std::string_view name) const;

    // The head as it goes on the wire: the request line (HTTP/1.1) and the headers as
    // they are held, each line ended by CRLF, without the blank line after them.
    std::string serializedHead() const;
};

// What a request's head says: the request without its body, and what to expect of the
// body that follows.
struct HttpRequestHead {
    HttpRequest request;
    std::size_t contentLength = 0;  // 0 without a Content-Length header
    bool expectsContinue = false;   // "Expect: 100-continue"
};

// The largest Content-Length a head may give: eighteen digits, so that it never overflows.
inline constexpr std::size_t maxHttpContentLength = 999'999'999'999'999'999;

// Reads a request line ("METHOD /target HTTP/1.1", or HTTP/1.0) and the "Name: value"
// headers after it, without the blank line that ends them. Names become lower case and
// values lose the blanks around them. Refused: any other request line, a header line
// that is not a token, a colon and a value, two different Content-Length headers, and
// one that is not a number of at most eighteen digits. The caller limits the head's
// size before it is read: this reads all it is given.
Expected<HttpRequestHead> parseRequestHead(std::string_view head);

// What HttpServer sends back. An event stream sends its head and body at once and
// then stays open; the server writes what is published to it.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool eventStream = false;

    void setHeader(std::string name, std::string value);
    void setContent(std::string content, std::string contentType);

    static HttpResponse eventStreamStarting(std::string firstEvents);
    // The whole of it on the wire: status line, headers (with Content-Length and
    // Connection: close), body.
    std::string serialized() const;
};

std::string_view httpReason(int status);
