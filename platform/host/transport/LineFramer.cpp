/*
 * Collects bytes in m_line across calls and hands each finished line to the sink; m_skipping
 * carries over the state of discarding an oversized line until its newline.
 */
#include "platform/host/transport/LineFramer.h"

void LineFramer::feed(std::string_view bytes, const std::function<void(Event, std::string_view)>& sink) {
    while (!bytes.empty()) {
        const auto newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        bytes = newline == std::string_view::npos ? std::string_view() : bytes.substr(newline + 1);

        if (!m_skipping) {
            // One byte of slack for the carriage return that a terminal may send before the newline.
            if (m_line.size() + piece.size() > m_maxLineBytes + 1) {
                m_line.clear();
                m_line.shrink_to_fit();
                m_skipping = true;
                sink(Event::oversized, {});
            } else {
                m_line.append(piece);
            }
        }
        if (newline == std::string_view::npos) break;

        if (m_skipping) {
            m_skipping = false;
            continue;
        }
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        // With a limit of 4, abcde fits the slack above but is refused here, while abcd plus a
        // carriage return passes.
        if (m_line.size() > m_maxLineBytes) {
            sink(Event::oversized, {});
        } else if (!m_line.empty()) {
            // The view points into m_line, which is cleared next, so the sink must copy what it
            // keeps.
            sink(Event::line, m_line);
        }
        m_line.clear();
    }
}
