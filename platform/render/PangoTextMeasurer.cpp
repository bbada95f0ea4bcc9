#include "platform/render/PangoTextMeasurer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

constexpr std::string_view ellipsis = "\u2026";

// Enough for every text of a handful of surfaces; dropping everything at once when
// it fills keeps the cache simple and its memory bounded.
constexpr std::size_t cacheCapacity = 4096;

// One line as pango broke it, before it becomes a TextLine.
struct BrokenLine {
    int startIndex = 0;
    std::string text;
    double width = 0;
    double top = 0;
    double baseline = 0;  // from the top of the layout
    double height = 0;
};

double points(int pangoUnits) {
    return static_cast<double>(pangoUnits) / PANGO_SCALE;
}

int pangoWidth(double maxWidth) {
    if (!std::isfinite(maxWidth) || maxWidth * PANGO_SCALE >= static_cast<double>(INT_MAX)) return -1;
    return static_cast<int>(std::max(0.0, std::round(maxWidth * PANGO_SCALE)));
}

// The length of a paragraph break at the front of the text: pango ends paragraphs
// at "\n", "\r", "\r\n" and U+2029.
std::size_t paragraphBreakLength(std::string_view text) {
    if (text.starts_with("\r\n")) return 2;
    if (text.starts_with('\n') || text.starts_with('\r')) return 1;
    if (text.starts_with("\u2029")) return 3;
    return 0;
}

std::size_t trimmedLength(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const char c = text[end - 1];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            --end;
        } else if (end >= 3 && (text.substr(end - 3, 3) == "\u2028" || text.substr(end - 3, 3) == "\u2029")) {
            end -= 3;
        } else {
            break;
        }
    }
    return end;
}

// The text an ellipsized line shows. Pango keeps the elided text in the line's
// range and draws it as one ellipsis run; with the ellipsis at the end, that run
// is the one that starts furthest into the text, and everything before it is shown.
std::string shownEllipsizedText(const PangoLayoutLine* line, std::string_view text) {
    int gapStart = line->start_index;
    for (const GSList* run = line->runs; run != nullptr; run = run->next) {
        const auto* glyphItem = static_cast<const PangoGlyphItem*>(run->data);
        gapStart = std::max(gapStart, glyphItem->item->offset);
    }
    std::string shown(text.substr(line->start_index, gapStart - line->start_index));
    shown.append(ellipsis);
    return shown;
}

std::vector<BrokenLine> breakLines(PangoLayout* layout, std::string_view text) {
    std::vector<BrokenLine> lines;
    const bool ellipsized = pango_layout_is_ellipsized(layout);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);

        BrokenLine broken;
        broken.startIndex = line->start_index;
        broken.top = points(logical.y);
        broken.height = points(logical.height);
        broken.baseline = points(pango_layout_iter_get_baseline(iter));

        std::string_view range(text.data() + line->start_index, line->length);
        const std::size_t shownLength = trimmedLength(range);
        if (ellipsized) {
            broken.text = shownEllipsizedText(line, text);
            broken.width = points(logical.width);
        } else if (shownLength == range.size()) {
            broken.text = std::string(range);
            broken.width = points(logical.width);
        } else {
            // Spaces a line ends in hang past the width and are not drawn; the
            // line is as wide as its last visible character.
            broken.text = std::string(range.substr(0, shownLength));
            int x = 0;
            pango_layout_line_index_to_x(line, line->start_index + static_cast<int>(shownLength), FALSE, &x);
            broken.width = line->resolved_dir == PANGO_DIRECTION_RTL ? points(logical.width) : points(x);
        }
        lines.push_back(std::move(broken));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return lines;
}

// The lines of a text, broken at a width, and whether more of the text follows them.
struct BrokenText {
    std::vector<BrokenLine> lines;
    bool more = false;           // lines follow the ones returned, which stop early
    std::size_t nextStart = 0;   // where the line after the ones returned starts, when more
    std::size_t laidOutEnd = 0;  // how far into the text the windows reached
};

// The start of the UTF-8 sequence at or before `at`, so a window never cuts one.
std::size_t sequenceStart(std::string_view text, std::size_t at, std::size_t floor) {
    for (int step = 0; step < 3 && at > floor + 1 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
         ++step)
        --at;
    return at;
}

// Breaks a text into lines at a width, shaping only a window of it at a time.
//
// Pango lays out and shapes every byte it is given, and its line breaking grows with
// the length of a run that has no break opportunity, so handing it a whole long text
// costs far more than the lines shown. Lines are broken greedily, though: a line ends
// where its content stops fitting, which the text beyond the next line cannot change.
// So a window of the text is laid out, and all its lines but the last are final (the
// last may be cut short by the window's end, and its start is where the next window
// begins). A window that yields a single line is doubled until it yields two or
// reaches the end, so the work done follows the lines returned. With `wanted` above
// zero, breaking stops once that many lines are final.
BrokenText breakInWindows(PangoContext* context, std::string_view text, const Font& font, int width,
                          std::size_t wanted, std::size_t window) {
    BrokenText result;
    std::size_t start = 0;  // where the next window begins, the start of a line
    double top = 0;         // that line's top in the whole text
    for (;;) {
        const bool reachesEnd = window >= text.size() - start;
        const std::size_t end = reachesEnd ? text.size() : sequenceStart(text, start + window, start);
        const std::string piece(text.substr(start, end - start));
        PangoLayoutPtr layout = PangoFontContext::makeLayout(context, piece, font);
        pango_layout_set_width(layout.get(), width);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        std::vector<BrokenLine> lines = breakLines(layout.get(), piece);
        result.laidOutEnd = end;
        if (!reachesEnd && lines.size() < 2) {
            window *= 2;
            continue;
        }
        const std::size_t final = reachesEnd ? lines.size() : lines.size() - 1;
        for (std::size_t i = 0; i < final; ++i) {
            BrokenLine& line = lines[i];
            line.startIndex += static_cast<int>(start);
            line.top += top;
            line.baseline += top;
            result.lines.push_back(std::move(line));
        }
        if (reachesEnd) return result;
        top += lines[final].top;
        start += static_cast<std::size_t>(lines[final].startIndex);
        if (wanted > 0 && result.lines.size() >= wanted) {
            result.more = true;
            result.nextStart = start;
            return result;
        }
    }
}

// A first window likely to hold the lines wanted and one more: about three bytes per
// em of width per line covers Latin (about two narrow letters of one byte each per
// em), Chinese (one character of three bytes) and emoji (four bytes, a little wider).
std::size_t firstWindow(double width, double fontSize, std::size_t lines) {
    const double perLine = 2 * width / std::max(fontSize, 1.0);
    return static_cast<std::size_t>(std::max(64.0, std::ceil(perLine) * static_cast<double>(lines + 1)));
}

std::string cacheKey(const TextMeasureRequest& request) {
    std::string key = request.text;
    key.push_back('\x1f');
    const auto append = [&key](std::uint64_t value) {
        key.append(std::to_string(value));
        key.push_back(',');
    };
    append(std::bit_cast<std::uint64_t>(request.font.size));
    append(static_cast<std::uint64_t>(request.font.weight));
    append(static_cast<std::uint64_t>(request.font.design));
    append(request.font.monospacedDigits ? 1 : 0);
    append(request.lineLimit ? static_cast<std::uint64_t>(*request.lineLimit) + 1 : 0);
    append(static_cast<std::uint64_t>(request.alignment));
    append(std::bit_cast<std::uint64_t>(request.maxWidth));
    return key;
}

}  // namespace

PangoTextMeasurer::PangoTextMeasurer() : m_context(m_fonts.makeContext()) {}

PangoTextMeasurer::~PangoTextMeasurer() {
    const auto fonts = m_fonts.lock();
    m_context.reset();
    m_fallbackContext.reset();
}

PangoContext* PangoTextMeasurer::contextFor(const std::string& text, const Font& font) const {
    if (!m_fonts.needsFallback(text, font.design)) return m_context.get();
    if (!m_fallbackContext) m_fallbackContext = m_fonts.makeContext(true);
    return m_fallbackContext.get();
}

MeasuredText PangoTextMeasurer::measure(const TextMeasureRequest& request) const {
    if (request.text.size() > textByteLimit) {
        TextMeasureRequest cut{laidOutText(request.text), request.font, request.lineLimit, request.alignment,
                               request.maxWidth};
        return measure(cut);
    }
    const std::string key = cacheKey(request);
    const auto fonts = m_fonts.lock();
    std::lock_guard lock(m_mutex);
    if (auto found = m_cache.find(key); found != m_cache.end()) return found->second;
    MeasuredText measured = compute(request);
    if (m_cache.size() >= cacheCapacity) m_cache.clear();
    m_cache.emplace(key, measured);
    return measured;
}

MeasuredText PangoTextMeasurer::compute(const TextMeasureRequest& request) const {
    if (request.text.empty()) return {};
    const std::string_view text = request.text;
    const double lineWidth = std::min(std::max(0.0, request.maxWidth), lineWidthLimit);
    const int width = pangoWidth(lineWidth);
    const std::size_t limit =
        request.lineLimit ? static_cast<std::size_t>(std::max(1, *request.lineLimit)) : 0;

    PangoContext* const context = contextFor(request.text, request.font);
    // A text without a line limit is broken in windows of a few lines each.
    BrokenText broken = breakInWindows(context, text, request.font, width, limit,
                                       firstWindow(lineWidth, request.font.size, limit > 0 ? limit : 4));
    std::vector<BrokenLine> lines = std::move(broken.lines);

    if (limit > 0 && (lines.size() > limit || broken.more)) {
        // The last line shown holds the rest of its paragraph, cut at the width with
        // an ellipsis. When further paragraphs are hidden below it, it ends in an
        // ellipsis even where its own text fits. Of the paragraph only the line and a
        // few characters of the next are set: the line broke because those did not
        // fit, so they run past the width already, and what follows would be cut away
        // (pango's ellipsizing grows with the square of what it is given).
        const BrokenLine& first = lines[limit - 1];
        const std::size_t from = static_cast<std::size_t>(first.startIndex);
        const std::size_t next =
            lines.size() > limit ? static_cast<std::size_t>(lines[limit].startIndex) : broken.nextStart;
        constexpr std::size_t beyond = 32;  // bytes of the next line: a few characters, whole or cut
        std::size_t restEnd = std::min(broken.laidOutEnd, next + beyond);
        if (restEnd < text.size()) restEnd = sequenceStart(text, restEnd, next);
        const std::string_view rest = text.substr(from, restEnd - from);
        std::size_t end = 0;
        std::size_t breakLength = 0;
        while (end < rest.size() && (breakLength = paragraphBreakLength(rest.substr(end))) == 0) ++end;
        std::string last(rest.substr(0, end));
        if (end < rest.size() && from + end + breakLength < text.size()) last.append(ellipsis);

        PangoLayoutPtr cut = PangoFontContext::makeLayout(context, last, request.font);
        pango_layout_set_width(cut.get(), width);
        pango_layout_set_ellipsize(cut.get(), PANGO_ELLIPSIZE_END);
        std::vector<BrokenLine> cutLines = breakLines(cut.get(), last);

        BrokenLine shown = std::move(cutLines.front());
        if (pango_layout_is_ellipsized(cut.get())) {
            // Pango widens an ellipsized line to the full width; the text shown is
            // narrower, and that is what the line takes.
            PangoLayoutPtr plain = PangoFontContext::makeLayout(context, shown.text, request.font);
            PangoRectangle logical;
            pango_layout_get_extents(plain.get(), nullptr, &logical);
            shown.width = points(logical.width);
        }
        shown.baseline += first.top;
        shown.top += first.top;
        lines.resize(limit - 1);
        lines.push_back(std::move(shown));
    }

    MeasuredText measured;
    for (BrokenLine& line : lines) {
        measured.size.width = std::max(measured.size.width, line.width);
        measured.lines.push_back(TextLine{std::move(line.text), line.width, line.baseline});
    }
    measured.size.height = lines.back().top + lines.back().height;
    return measured;
}

std::vector<std::string> PangoTextMeasurer::faceNames(const TextMeasureRequest& request) const {
    const auto fonts = m_fonts.lock();
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    if (request.text.empty()) return names;
    const std::string text = laidOutText(request.text);
    PangoLayoutPtr layout = PangoFontContext::makeLayout(contextFor(text, request.font), text, request.font);
    pango_layout_set_width(layout.get(), pangoWidth(std::min(request.maxWidth, lineWidthLimit)));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (run == nullptr || run->item->analysis.font == nullptr) continue;
        PangoFontFace* face = pango_font_get_face(run->item->analysis.font);
        if (face == nullptr) continue;
        std::string name = pango_font_family_get_name(pango_font_face_get_family(face));
        name.append(" ");
        name.append(pango_font_face_get_face_name(face));
        names.push_back(std::move(name));
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return names;
}

std::size_t PangoTextMeasurer::missingGlyphs(const TextMeasureRequest& request) const {
    const auto fonts = m_fonts.lock();
    std::lock_guard lock(m_mutex);
    std::size_t missing = 0;
    if (request.text.empty()) return missing;
    const std::string text = laidOutText(request.text);
    PangoLayoutPtr layout = PangoFontContext::makeLayout(contextFor(text, request.font), text, request.font);
    PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
    do {
        const PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (run == nullptr) continue;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
            // A character no face has (pango draws its code in a box), or a face's own
            // missing-glyph box.
            if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0 || glyph == 0) ++missing;
        }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return missing;
}
