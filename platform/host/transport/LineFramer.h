#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Cuts a byte stream into lines of at most a given length, holding no more than that.
//
// A line longer than the limit is reported once, as soon as it passes the limit, and
// the rest of it is skipped up to its newline; the next line is read as usual. A
// trailing carriage return is dropped, and empty lines are skipped, so people can
// type messages into a terminal.
class LineFramer {
public:
    enum class Event { line, oversized };

    explicit LineFramer(std::size_t maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // Calls sink for each complete line, and once for each line that grew too long
    // (with the text empty).
    void feed(std::string_view bytes, const std::function<void(Event, std::string_view)>& sink);

    // Bytes of a line begun but not yet ended.
    std::size_t buffered() const { return m_line.size(); }

private:
    std::size_t m_maxLineBytes;
    std::string m_line;
    bool m_skipping = false;
};
