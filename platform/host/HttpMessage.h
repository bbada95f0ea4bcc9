#pragma once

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
};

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
