// The head of a request to the preview's HTTP server, as the server hands it to the
// parser (everything before the blank line). What parses is well formed, writes out as
// a head that parses back the same, and stays within the limits: a Content-Length of
// at most eighteen digits, and nothing larger written than what was read (one byte per
// header for the space after its colon).

#include "FuzzCheck.h"

#include "platform/host/HttpMessage.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Lines end at CRLF; a lone CR or LF inside a line is the line's.
bool hasLineBreak(std::string_view text) {
    return text.find("\r\n") != std::string_view::npos;
}

bool isLowerCaseToken(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isupper(c) || std::isspace(c) || c == ':' || c < 0x21 || c > 0x7e;
    });
}

bool sameHead(const HttpRequestHead& a, const HttpRequestHead& b) {
    return a.request.method == b.request.method && a.request.path == b.request.path &&
           a.request.query == b.request.query && a.request.headers == b.request.headers &&
           a.contentLength == b.contentLength && a.expectsContinue == b.expectsContinue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::string_view head = input.substr(0, input.find("\r\n\r\n"));
    const Expected<HttpRequestHead> parsed = parseRequestHead(head);
    if (!parsed) {
        FUZZ_CHECK(!parsed.error().message.empty());
        return 0;
    }
    const HttpRequest& request = parsed->request;
    FUZZ_CHECK(!request.method.empty() && request.path.front() == '/');
    FUZZ_CHECK(request.path.find(' ') == std::string::npos && request.query.find(' ') == std::string::npos);
    FUZZ_CHECK(!hasLineBreak(request.path) && !hasLineBreak(request.query));
    FUZZ_CHECK(request.body.empty());
    for (const auto& [name, value] : request.headers) {
        FUZZ_CHECK(isLowerCaseToken(name));
        FUZZ_CHECK(!hasLineBreak(value));
        FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.front() != '\t' && value.back() != ' ' &&
                                     value.back() != '\t'));
    }
    FUZZ_CHECK(parsed->contentLength <= maxHttpContentLength);
    FUZZ_CHECK(parsed->contentLength ==
               (request.hasHeader("content-length") ? std::stoull(request.header("content-length")) : 0));

    const std::string written = request.serializedHead();
    FUZZ_CHECK(written.size() <= head.size() + request.headers.size() + std::string_view("\r\n").size());
    const Expected<HttpRequestHead> again = parseRequestHead(written);
    FUZZ_CHECK(again.hasValue() && sameHead(*parsed, *again));
    FUZZ_CHECK(again->request.serializedHead() == written);
    return 0;
}
