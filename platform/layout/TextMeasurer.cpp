#include "platform/layout/TextMeasurer.h"

std::string laidOutText(std::string_view text) {
    if (text.size() <= textByteLimit) return std::string(text);
    constexpr std::string_view ellipsis = "\u2026";
    std::size_t end = textByteLimit - ellipsis.size();
    // Step back over continuation bytes to the start of the sequence that would be cut
    // (no sequence is longer than four bytes).
    for (int step = 0; step < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step) --end;
    std::string cut(text.substr(0, end));
    cut.append(ellipsis);
    return cut;
}
