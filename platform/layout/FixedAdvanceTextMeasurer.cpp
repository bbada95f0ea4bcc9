/*
 * Turns a text into positioned lines using arithmetic alone, with no font involved. measure splits
 * the prepared text at newlines, decodes each paragraph into glyphs with fixed advances, and
 * breaks them greedily into runs. Each run becomes a line without its trailing spaces, except that
 * the last line allowed by a limit goes through cutLine when more text follows. Glyphs and
 * paragraphs are views into one string held by measure, so none of them may outlive that call.
 */
#include "platform/layout/FixedAdvanceTextMeasurer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// cutLine counts it as one narrow advance.
constexpr std::string_view ellipsis = "\u2026";

// Widths are sums of fixed advances; this keeps 0.6 × 10 + ... from missing a width
// it meets exactly.
constexpr double epsilon = 1e-9;

// One decoded code point, not a user-perceived character: a combining mark gets a glyph and an
// advance of its own.
struct Glyph {
    std::string_view bytes;
    double advance = 0;
    bool space = false;
    bool wide = false;
};

// Decides both the advance and, through mayBreakBefore, where lines may break, so changing a range
// moves widths and line breaks together. The bounds are inclusive.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Decodes one UTF-8 character; a byte that starts no valid sequence stands alone.
std::size_t decode(std::string_view text, std::size_t at, char32_t& c) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // The leading bits give the sequence length; 0 marks a continuation byte or another byte that
    // cannot start a character.
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    // A sequence cut off by the end of the text is treated as invalid as well, which keeps the
    // loop below within bounds.
    if (length == 0 || at + length > text.size()) {
        c = 0xFFFD;
        return 1;
    }
    // Strips the length bits from the first byte; each continuation byte then adds six bits. For
    // E2 80 A6 the mask is 0x0F, leaving 2, then 2 * 64 + 0 = 128, then 128 * 64 + 38 = 8230,
    // which is U+2026.
    c = length == 1 ? byte : byte & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next >> 6) != 0x2) {
            // Only the first byte is consumed, so the byte that broke the sequence is decoded
            // afresh. U+FFFD merely classifies the glyph as narrow; the original byte is what ends
            // up in the line.
            c = 0xFFFD;
            return 1;
        }
        c = (c << 6) | (next & 0x3F);
    }
    return length;
}

std::vector<Glyph> glyphs(std::string_view paragraph, double fontSize) {
    std::vector<Glyph> result;
    for (std::size_t at = 0; at < paragraph.size();) {
        char32_t c = 0;
        const std::size_t length = decode(paragraph, at, c);
        const bool wide = isWide(c);
        // Only the plain space and the tab count as spaces. A no-break space is an ordinary narrow
        // glyph, so it offers no break.
        result.push_back(
            {paragraph.substr(at, length),
             (wide ? FixedAdvanceTextMeasurer::wideAdvance : FixedAdvanceTextMeasurer::narrowAdvance) *
                 fontSize,
             c == ' ' || c == '\t', wide});
        at += length;
    }
    return result;
}

// A line may start at glyph i after spaces, or next to a wide character (Chinese
// breaks between characters); never at a space.
bool mayBreakBefore(const std::vector<Glyph>& g, std::size_t i) {
    // Ruling out index 0 also protects the g[i - 1] lookups below.
    if (i == 0 || i >= g.size() || g[i].space) return false;
    return g[i - 1].space || g[i].wide || g[i - 1].wide;
}

// A run of glyphs as shown: trailing spaces hang past the width and are not drawn.
struct Run {
    // Half-open: end is one past the last glyph, and the next run begins there.
    std::size_t begin = 0;
    std::size_t end = 0;
};

// A run of nothing but spaces gives begin, hence an empty line of width 0.
std::size_t visibleEnd(const std::vector<Glyph>& g, Run run) {
    std::size_t end = run.end;
    while (end > run.begin && g[end - 1].space) --end;
    return end;
}

double width(const std::vector<Glyph>& g, std::size_t begin, std::size_t end) {
    double total = 0;
    for (std::size_t i = begin; i < end; ++i) total += g[i].advance;
    return total;
}

std::string text(const std::vector<Glyph>& g, std::size_t begin, std::size_t end) {
    std::string result;
    for (std::size_t i = begin; i < end; ++i) result.append(g[i].bytes);
    return result;
}

std::vector<Run> breakParagraph(const std::vector<Glyph>& g, double maxWidth) {
    std::vector<Run> runs;
    std::size_t start = 0;
    // The body runs at least once, so an empty paragraph yields one empty run and a blank line
    // keeps its height.
    do {
        double lineWidth = 0;
        std::size_t lastBreak = start;
        std::size_t end = start;
        for (; end < g.size(); ++end) {
            // At size 10 and width 20, "ab cd" reaches 18 after the space; "c" would make 24, so
            // the line ends at the break before "c". The runs are {0, 3} and {3, 5}, and the first
            // is shown as "ab", 12 wide. Requiring end > start lets the first glyph in however
            // narrow the line is, so every pass advances and the loop ends even at width 0.
            if (end > start && mayBreakBefore(g, end)) lastBreak = end;
            // Spaces may hang past the width; a visible glyph that does not fit ends
            // the line at the last opportunity, or here when the word fills the line.
            if (!g[end].space && end > start && lineWidth + g[end].advance > maxWidth + epsilon) {
                if (lastBreak > start) end = lastBreak;
                break;
            }
            lineWidth += g[end].advance;
        }
        runs.push_back({start, end});
        start = end;
    } while (start < g.size());
    return runs;
}

struct Line {
    std::string text;
    double width = 0;
};

// The last line shown under a line limit: the rest of its paragraph, cut with "…"
// where it does not fit or where further paragraphs are hidden below it.
Line cutLine(const std::vector<Glyph>& g, std::size_t begin, double maxWidth, double fontSize,
             bool moreBelow) {
    const std::size_t end = visibleEnd(g, {begin, g.size()});
    const double full = width(g, begin, end);
    // Without the moreBelow test, a paragraph that fits would hide the ones below it with no sign
    // of the cut.
    if (!moreBelow && full <= maxWidth + epsilon) return {text(g, begin, end), full};
    const double ellipsisWidth = FixedAdvanceTextMeasurer::narrowAdvance * fontSize;
    // Each glyph is kept only if the ellipsis still fits after it. At size 10 and width 30,
    // "abcdef" keeps four glyphs: 18 + 6 + 6 is exactly 30, while a fifth would need 36. When not
    // even the ellipsis fits, it is shown alone and exceeds the width.
    std::size_t kept = begin;
    double keptWidth = 0;
    while (kept < end && keptWidth + g[kept].advance + ellipsisWidth <= maxWidth + epsilon)
        keptWidth += g[kept++].advance;
    // Drops spaces left before the ellipsis; the width is summed again because keptWidth still
    // includes them.
    kept = visibleEnd(g, {begin, kept});
    std::string shown = text(g, begin, kept);
    shown.append(ellipsis);
    return {std::move(shown), width(g, begin, kept) + ellipsisWidth};
}

}  // namespace

MeasuredText FixedAdvanceTextMeasurer::measure(const TextMeasureRequest& request) const {
    // Counted before the early return, so measuring an empty text counts too.
    ++m_count;
    MeasuredText measured;
    if (request.text.empty()) return measured;
    const std::string shown = laidOutText(request.text);
    const double size = request.font.size;
    const double maxWidth = std::min(std::max(0.0, request.maxWidth), lineWidthLimit);
    // 0 stands for no limit. A requested limit below 1 is raised to 1, so it cannot be mistaken
    // for that.
    const std::size_t limit =
        request.lineLimit ? static_cast<std::size_t>(std::max(1, *request.lineLimit)) : 0;

    std::vector<std::string_view> paragraphs;
    std::string_view rest = shown;
    for (std::size_t newline; (newline = rest.find('\n')) != std::string_view::npos;
         rest.remove_prefix(newline + 1))
        paragraphs.push_back(rest.substr(0, newline));
    // What follows the last newline is a paragraph even when empty, so "a\n" gives two lines.
    paragraphs.push_back(rest);

    std::vector<Line> lines;
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        const std::vector<Glyph> g = glyphs(paragraphs[p], size);
        const std::vector<Run> runs = breakParagraph(g, maxWidth);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            // True when the line about to be added is the last one allowed. If nothing follows it,
            // it is added uncut below.
            if (limit > 0 && lines.size() + 1 == limit) {
                const bool moreBelow = r + 1 < runs.size() || p + 1 < paragraphs.size();
                if (moreBelow) {
                    // Only later paragraphs are reported as hidden: the remaining runs of this one
                    // are already in the glyphs cutLine receives, and their width forces the cut.
                    lines.push_back(cutLine(g, runs[r].begin, maxWidth, size, p + 1 < paragraphs.size()));
                    break;
                }
            }
            const std::size_t end = visibleEnd(g, runs[r]);
            lines.push_back({text(g, runs[r].begin, end), width(g, runs[r].begin, end)});
        }
        if (limit > 0 && lines.size() >= limit) break;
    }

    const double height = lineHeight * size;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        measured.size.width = std::max(measured.size.width, lines[i].width);
        // The third value is the baseline, measured from the top of the text. At size 10 lines are
        // 12 high, so the baselines lie at 9.5, 21.5 and so on.
        measured.lines.push_back({std::move(lines[i].text), lines[i].width, i * height + ascent * size});
    }
    measured.size.height = static_cast<double>(lines.size()) * height;
    return measured;
}
