/*
 * Checks how text is split into lines and fonts, and whether the drawn pixels agree with those
 * measurements. The measurer tests build a TextMeasureRequest with request() and look at the face
 * names or lines that come back; the drawing tests copy measured lines into a LayoutNode, render
 * it and examine pixels, SVG markup or the process's file mappings. Both sides go through the
 * shared renderer, so measuring and drawing use the same fonts. Many expected values come from a
 * second measurement or from a pango layout built here, not from stored numbers, so a change of
 * font metrics need not break them.
 */
#include "RenderFixtures.h"
#include "platform/render/SharedFontFiles.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::StrEq;

const std::string longTitle = "The Long Conversation About Everything We Never Finished Saying";

const PangoTextMeasurer& measurer() {
    return sharedRenderer().measurer();
}

// With the defaults neither a line limit nor a width constrains the text, so only its own newlines
// can start a new line.
TextMeasureRequest request(std::string text, Font font, std::optional<int> lineLimit = std::nullopt,
                           double maxWidth = infinity) {
    return {std::move(text), font, lineLimit, TextAlignment::leading, maxWidth};
}

TEST(PangoTextMeasurer, SetsLatinInInterAndChineseInNotoSansCJK) {
    const Font semibold = Font::system(15, Font::Weight::semibold);
    EXPECT_THAT(measurer().faceNames(request("Morning Show", semibold)), Each(StrEq("Inter Semi Bold")));
    EXPECT_THAT(measurer().faceNames(request("继续收听", Font::system(11, Font::Weight::medium))),
                Each(StartsWith("Noto Sans CJK SC Medium")));
    // Contains needs at least one face from each family, so the check fails if a single font sets
    // the whole string.
    const std::vector<std::string> mixed = measurer().faceNames(request("Tovana · 继续收听", semibold));
    EXPECT_THAT(mixed, Contains(StartsWith("Inter")));
    EXPECT_THAT(mixed, Contains(StartsWith("Noto Sans CJK SC")));
}

// Emoji as titles carry them: a ZWJ family, a flag, a keycap, a heart made an emoji by
// its variation selector, a skin tone.
const std::vector<std::string> emoji = {
    "👩‍👩‍👧‍👦", "🇨🇳", "1️⃣", "❤️", "👍🏽", "☕"};

TEST(PangoTextMeasurer, SetsEmojiInTheColourEmojiFaceOneGlyphEach) {
    const Font font = Font::system(15, Font::Weight::semibold);
    // ElementsAre with one matcher also fixes the number of faces at one: a sequence split between
    // the emoji face and a text face would list two.
    for (const std::string& text : emoji) {
        SCOPED_TRACE(text);
        EXPECT_THAT(measurer().faceNames(request(text, font)), ElementsAre(StartsWith("Noto Color Emoji")));
        // One square glyph a little wider than the size, not a box per code point.
        const double width = measurer().measure(request(text, font)).size.width;
        // At size 15 the width must lie between 16.5 and 21. Two glyphs, each wider than 16.5,
        // would pass 33, so a family drawn as separate people cannot slip through.
        EXPECT_GT(width, 1.1 * font.size);
        EXPECT_LT(width, 1.4 * font.size);
    }
    // Without the selector, text presentation stays in the text face.
    EXPECT_THAT(measurer().faceNames(request("© ™", font)), Each(StartsWith("Inter")));
}

// A pictograph without U+FE0F is still set in the emoji face, but the space after it is
// not: it is as wide as after the same emoji with its selector.
TEST(PangoTextMeasurer, AnEmojiWithoutItsSelectorTakesTheWidthOfItsGlyph) {
    const Font font = Font::system(15, Font::Weight::bold);
    // Each pair differs only in the invisible selector after the mountain. The second pair has two
    // spaces there, so a space taken from the emoji face would widen the bare text twice.
    for (const auto& [bare, selected] : std::vector<std::pair<std::string, std::string>>{
             {"山の風 🏔 Wind on the ridge", "山の風 🏔️ Wind on the ridge"},
             {"Summit 🏔  two spaces", "Summit 🏔️  two spaces"}}) {
        SCOPED_TRACE(bare);
        EXPECT_DOUBLE_EQ(measurer().measure(request(bare, font)).size.width,
                         measurer().measure(request(selected, font)).size.width);
    }
}

TEST(PangoTextMeasurer, LinesBreakAndCutBetweenWholeEmoji) {
    const Font font = Font::system(13, Font::Weight::bold);
    std::string family;
    // Twelve copies without a space leave breaks only between sequences. By the bounds tested
    // above, one glyph at size 13 is 14.3 to 18.2 wide, so a line of 80 holds four or five; two
    // lines hold ten at most, and the text has to be cut.
    for (int i = 0; i < 12; ++i) family += emoji[0];
    const MeasuredText text = measurer().measure(request(family, font, 2, 80));
    ASSERT_EQ(text.lines.size(), 2u);
    EXPECT_THAT(text.lines.back().text, EndsWith("…"));
    for (const TextLine& line : text.lines) {
        SCOPED_TRACE(line.text);
        std::string shown = line.text;
        // The ellipsis takes three bytes in UTF-8, so its length is taken from the string instead
        // of being counted as one character.
        if (shown.ends_with("…")) shown.resize(shown.size() - std::string("…").size());
        // An empty remainder would pass the modulo check and skip the loop below, proving nothing
        // about the cut.
        ASSERT_FALSE(shown.empty());
        // Only whole sequences: no line ends inside one, joined to nothing.
        EXPECT_EQ(shown.size() % emoji[0].size(), 0u);
        // The family is four emoji of four bytes and three joiners of three, 25 bytes, so stepping
        // by its size compares one whole sequence at a time.
        for (std::size_t at = 0; at < shown.size(); at += emoji[0].size())
            EXPECT_EQ(shown.substr(at, emoji[0].size()), emoji[0]);
        EXPECT_LE(line.width, 80);
    }
}

TEST(PangoTextMeasurer, HeavierWeightsPickHeavierFaces) {
    const std::vector<std::pair<Font::Weight, std::string>> cases{{Font::Weight::regular, "Inter Regular"},
                                                                  {Font::Weight::medium, "Inter Medium"},
                                                                  {Font::Weight::semibold, "Inter Semi Bold"},
                                                                  {Font::Weight::bold, "Inter Bold"},
                                                                  {Font::Weight::black, "Inter Black"}};
    // ElementsAre compares the full name and allows just one face, so a neighbouring weight or a
    // fallback font for any letter fails.
    for (const auto& [weight, face] : cases) {
        EXPECT_THAT(measurer().faceNames(request("Play", Font::system(13, weight))), ElementsAre(face));
    }
}

TEST(PangoTextMeasurer, LineLimitCutsTheLastLineWithAnEllipsis) {
    struct Case {
        std::string text;
        int limit;
        double width;
    };
    // The first three cases overflow by width. The last has infinite width, so only its newlines
    // make lines and the limit alone hides the third paragraph.
    const std::vector<Case> cases{
        {longTitle, 2, 130},
        {longTitle, 1, 130},
        {"一档关于城市、声音与日常生活的长篇对话节目，每周更新", 2, 100},
        {"First line\nSecond line\nThird line", 2, infinity},
    };
    const Font font = Font::system(13, Font::Weight::bold);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MeasuredText text = measurer().measure(request(c.text, font, c.limit, c.width));
        // This must stop the test on a mismatch, because back() on an empty list of lines is
        // undefined.
        ASSERT_EQ(text.lines.size(), static_cast<std::size_t>(c.limit));
        EXPECT_THAT(text.lines.back().text, EndsWith("…"));
        // Only the last line may carry the ellipsis. Writing the bound as i + 1 avoids subtracting
        // from an unsigned size; with a limit of 1 the loop does not run.
        for (std::size_t i = 0; i + 1 < text.lines.size(); ++i)
            EXPECT_THAT(text.lines[i].text, Not(HasSubstr("…")));
        EXPECT_LE(text.size.width, c.width);
        for (std::size_t i = 1; i < text.lines.size(); ++i)
            EXPECT_GT(text.lines[i].baseline, text.lines[i - 1].baseline);
        // The height must reach below the last baseline, or the descenders of that line would fall
        // outside the text's frame.
        EXPECT_GT(text.size.height, text.lines.back().baseline);
    }
    // Hidden paragraphs are hinted at even when the last shown line fits.
    EXPECT_EQ(measurer().measure(request("First line\nSecond line\nThird line", font, 2)).lines.back().text,
              "Second line…");
}

// Long texts are broken a few lines at a time; the lines must be the ones pango gives
// the whole text in one layout.
std::vector<std::string> wholeLayoutLines(const std::string& text, const Font& font, double width) {
    const PangoFontContext fonts;
    // Locals are destroyed in reverse order, so the layout and the context are released while this
    // lock is still held. Keep it declared before them.
    const auto lock = fonts.lock();
    const PangoContextPtr context = fonts.makeContext();
    const PangoLayoutPtr layout = PangoFontContext::makeLayout(context.get(), text, font);
    // Pango counts in units of 1/PANGO_SCALE, and the scale is 1024: a width of 180 becomes
    // 184320.
    pango_layout_set_width(layout.get(), static_cast<int>(std::round(width * PANGO_SCALE)));
    // Words are kept whole where possible, but a word wider than the line is broken between
    // characters. The long run of one letter depends on this.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    std::vector<std::string> lines;
    // The list and its lines belong to the layout and must not be freed here; they are valid only
    // while the layout lives.
    for (GSList* line = pango_layout_get_lines_readonly(layout.get()); line != nullptr; line = line->next) {
        const auto* l = static_cast<const PangoLayoutLine*>(line->data);
        // Pango gives start and length in bytes, which is what substr counts in. The copy is then
        // trimmed, since a pango line keeps the space or newline it broke at while measured lines
        // do not end in one.
        std::string shown = text.substr(l->start_index, l->length);
        while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\n')) shown.pop_back();
        lines.push_back(shown);
    }
    return lines;
}

// Appends whole units until the text has at least the given number of bytes, so no UTF-8 sequence
// is cut: a unit of 21 bytes asked for 3000 is repeated 143 times and gives 3003. The unit must
// not be empty, or the loop would not end.
std::string repeated(std::string_view unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text.append(unit);
    return text;
}

// The texts that once took pango seconds to minutes: a run with no break opportunity,
// and mixed scripts; with ordinary words and paragraphs beside them.
const std::vector<std::pair<const char*, std::string_view>> longTextUnits = {
    {"words", "Forest radio episode "},
    {"one letter", "a"},
    {"mixed scripts", "Forest 森林之声 \u063A\u0627\u0628\u0629 \U0001F332 "},
    {"paragraphs", "Short one.\nA second, longer paragraph that wraps.\n"},
};

TEST(PangoTextMeasurer, LongTextsBreakAsOneWholeLayoutWould) {
    const Font font = Font::system(15, Font::Weight::bold);
    for (const auto& [kind, unit] : longTextUnits) {
        SCOPED_TRACE(kind);
        const std::string text = repeated(unit, 3000);
        std::vector<std::string> lines;
        for (const TextLine& line : measurer().measure(request(text, font, std::nullopt, 180)).lines)
            lines.push_back(line.text);
        // Comparing the whole vectors checks the number of lines as well as the text of each, so a
        // wrong break where two pieces meet shows up even if later lines recover.
        EXPECT_EQ(lines, wholeLayoutLines(text, font, 180));
    }
}

// Past the first lines a text is not laid out at all: a title of any length shows the
// same lines as its first few hundred bytes do, cut with "…" the same way.
TEST(PangoTextMeasurer, AHugeTextShowsTheLinesOfItsBeginning) {
    const Font font = Font::system(15, Font::Weight::bold);
    for (const auto& [kind, unit] : longTextUnits) {
        const std::string overlong = repeated(unit, 2000);
        // This is 8 MiB, over four thousand times the text it is compared with; laying out all of
        // it would make the test very slow.
        const std::string huge = repeated(unit, 8 << 20);
        for (const int limit : {1, 2}) {
            for (const double width : {180.0, infinity}) {
                SCOPED_TRACE(std::string(kind) + ", " + std::to_string(limit) + " lines, " +
                             std::to_string(width));
                const MeasuredText shown = measurer().measure(request(overlong, font, limit, width));
                const MeasuredText cut = measurer().measure(request(huge, font, limit, width));
                // The count is compared with the shorter text and not with the limit: at infinite
                // width a unit without a newline has nowhere to break, so a limit of 2 can still
                // give one line.
                ASSERT_EQ(cut.lines.size(), shown.lines.size());
                for (std::size_t i = 0; i < cut.lines.size(); ++i) {
                    EXPECT_EQ(cut.lines[i].text, shown.lines[i].text);
                    // Widths and baselines must match too, so the unread rest of the text may not
                    // influence the metrics of the lines shown.
                    EXPECT_DOUBLE_EQ(cut.lines[i].width, shown.lines[i].width);
                    EXPECT_DOUBLE_EQ(cut.lines[i].baseline, shown.lines[i].baseline);
                }
                EXPECT_THAT(cut.lines.back().text, EndsWith("…"));
            }
        }
    }
}

TEST(PangoTextMeasurer, WrapsWordsAndBreaksChineseBetweenCharacters) {
    const Font font = Font::system(13);
    const MeasuredText latin = measurer().measure(request(longTitle, font, std::nullopt, 130));
    ASSERT_GT(latin.lines.size(), 2u);
    std::string joined;
    for (const TextLine& line : latin.lines) {
        EXPECT_LE(line.width, 130);
        EXPECT_THAT(line.text, AllOf(Not(StartsWith(" ")), Not(EndsWith(" "))));
        // A wrapped line drops the space it broke at. The title has single spaces only, so joining
        // with one space restores it exactly and shows that no word was lost or repeated.
        joined += (joined.empty() ? "" : " ") + line.text;
    }
    EXPECT_EQ(joined, longTitle);

    const MeasuredText chinese =
        measurer().measure(request("继续收听继续收听继续收听", font, std::nullopt, 40));
    ASSERT_GT(chinese.lines.size(), 1u);
    // Chinese glyphs are one em wide, so three take 39 of the 40 and a fourth would need 52. The
    // break falls inside the word 收听, which has no space to break at.
    EXPECT_EQ(chinese.lines.front().text, "继续收");
}

TEST(PangoTextMeasurer, OfferedItsOwnWidthItBreaksTheSameWay) {
    // Layout often proposes a text the width it asked for; it must not wrap again.
    for (const std::optional<int> limit : {std::optional<int>(), std::optional<int>(2)}) {
        const Font font = Font::system(15, Font::Weight::bold);
        const MeasuredText first = measurer().measure(request(longTitle, font, limit, 150));
        // The width returned is offered back unchanged. If it were even slightly less than the
        // widest line needs, that line would lose its last word to the next one, or be cut earlier
        // under the limit.
        const MeasuredText again = measurer().measure(request(longTitle, font, limit, first.size.width));
        ASSERT_EQ(again.lines.size(), first.lines.size());
        for (std::size_t i = 0; i < first.lines.size(); ++i)
            EXPECT_EQ(again.lines[i].text, first.lines[i].text);
        EXPECT_EQ(again.size, first.size);
    }
}

TEST(PangoTextMeasurer, MonospacedDigitsMakeEveryDigitAsWide) {
    const Font font = Font::system(11);
    const auto width = [](const Font& f, const char* text) {
        return measurer().measure(request(text, f)).size.width;
    };
    // This shows that the font's ordinary digits differ in width; without it the equality below
    // could hold even if monospacedDigit() did nothing.
    EXPECT_NE(width(font, "1111"), width(font, "0000"));
    EXPECT_DOUBLE_EQ(width(font.monospacedDigit(), "1111"), width(font.monospacedDigit(), "0000"));
}

TEST(PangoTextMeasurer, EmptyTextTakesNoSpace) {
    // No line comes back for an empty string, so code that takes the first or last line has to
    // check for one before it does.
    const MeasuredText text = measurer().measure(request("", Font::system(13)));
    EXPECT_EQ(text.size, Size{});
    EXPECT_TRUE(text.lines.empty());
}

// The rows and columns of a line's ink, in device pixels.
struct InkBounds {
    // The starting values are inside out, so the first inked pixel replaces all four. A band
    // without ink keeps maxX at -1, below minX, and fails the position checks.
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
};
// Searches the rows from top up to but not including bottom, clamped to the image, so a band may
// reach past either edge.
InkBounds inkBounds(const TestImage& image, int top, int bottom) {
    InkBounds bounds;
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Pixels less than half covered are skipped, so the faint fringe of antialiasing does
            // not widen the bounds.
            if (image.pixel(x, y).alpha < 128) continue;
            bounds.minX = std::min(bounds.minX, x);
            bounds.maxX = std::max(bounds.maxX, x);
            bounds.minY = std::min(bounds.minY, y);
            bounds.maxY = std::max(bounds.maxY, y);
        }
    }
    return bounds;
}

TEST(TextRendering, DrawsTheMeasuredLinesWhereLayoutPutThemAtThreeTimes) {
    const Font font = Font::system(13, Font::Weight::bold);
    const MeasuredText measured =
        measurer().measure(request("Morning Briefing Weekly Edition", font, 2, 110));
    ASSERT_EQ(measured.lines.size(), 2u);

    EnvironmentValues environment;
    environment.font = font;
    environment.foregroundStyle = Color::rgb8(27, 36, 38);
    environment.lineLimit = 2;
    LayoutNode text =
        placed(Text("Morning Briefing Weekly Edition"), {{10, 10}, measured.size}, {}, environment);
    text.text = "Morning Briefing Weekly Edition";
    // The lines are handed over as layout would leave them, with baselines relative to the frame;
    // that is why the frame's origin of 10 is added to them below.
    text.lines = measured.lines;
    const double scale = 3;
    const TestImage image = rendered(surfaceOf({140, 60}, {text}), scale);

    // Each line's ink starts at the leading edge, ends where its measured width
    // ends, and sits on its baseline: what layout measured at 1x is what 3x draws.
    const double first = 10 + measured.lines[0].baseline, second = 10 + measured.lines[1].baseline;
    // Each band runs from cap height down to the baseline, clear of the line above's descenders.
    const auto band = [&](double baseline) {
        // For size 13 the band starts 9.75 above the baseline, about 29 pixel rows at this scale.
        // The added row keeps the baseline's own row inside, as the lower bound is exclusive.
        return inkBounds(image, static_cast<int>((baseline - 0.75 * font.size) * scale),
                         static_cast<int>(baseline * scale) + 1);
    };
    const InkBounds one = band(first), two = band(second);
    for (const auto& [ink, line, baseline] :
         {std::tuple{one, measured.lines[0], first}, std::tuple{two, measured.lines[1], second}}) {
        SCOPED_TRACE(line.text);
        // The left edge is expected at pixel 30. Sideways the tolerance is 4.5 pixels, since
        // glyphs have some blank space at their sides; the baseline is allowed only 1.5.
        EXPECT_NEAR(ink.minX, 10 * scale, 1.5 * scale);
        EXPECT_NEAR(ink.maxX, (10 + line.width) * scale, 1.5 * scale);
        EXPECT_NEAR(ink.maxY, baseline * scale, 0.5 * scale);
    }
    // The rows just under the frame must be blank, which a third line or a line placed too low
    // would break.
    EXPECT_EQ(
        image.inkedPixels(0, static_cast<int>((10 + measured.size.height) * scale) + 2, image.width(), 60),
        0);
}

TEST(TextRendering, CentredAndTrailingLinesAlignInTheirFrame) {
    const Font font = Font::system(12);
    const MeasuredText measured = measurer().measure(request("Hi", font));
    // The frame is 100 wide, far more than the text needs, so alignment has room to show. A text
    // 12 wide would start at 44 when centred and at 88 when trailing; at scale 1 those are also
    // pixel columns.
    for (const auto& [alignment, expectedLeft] :
         {std::pair{TextAlignment::center, (100 - measured.size.width) / 2},
          std::pair{TextAlignment::trailing, 100 - measured.size.width}}) {
        EnvironmentValues environment;
        environment.font = font;
        environment.multilineTextAlignment = alignment;
        LayoutNode text = placed(Text("Hi"), {{0, 0}, {100, measured.size.height}}, {}, environment);
        text.text = "Hi";
        text.lines = measured.lines;
        const TestImage image = rendered(surfaceOf({100, 20}, {text}), 1);
        EXPECT_NEAR(inkBounds(image, 0, 20).minX, expectedLeft, 1.5);
    }
}

// A text node as layout leaves it: measured, in a frame of its measured size.
LayoutNode measuredText(const std::string& string, const Font& font, Point origin) {
    EnvironmentValues environment;
    environment.font = font;
    environment.foregroundStyle = Color::rgb8(27, 36, 38);
    // Measured without limit or width, so the frame fits the text exactly. The font must be the
    // one put in the environment, or the lines would not match what is drawn.
    const MeasuredText measured = measurer().measure(request(string, font));
    LayoutNode text = placed(Text(string), {origin, measured.size}, {}, environment);
    text.text = string;
    text.lines = measured.lines;
    return text;
}

TEST(TextRendering, EmojiKeepTheirOwnColours) {
    // A dark foreground, and a red heart and a green tree: the colours are the glyphs' own.
    const TestImage image =
        rendered(surfaceOf({60, 30}, {measuredText("❤️🌲", Font::system(17), {5, 5})}), 2);
    int red = 0, green = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const Pixel p = image.pixel(x, y);
            // Only nearly opaque pixels are judged, because blended edges have mixed colours. The
            // foreground colour satisfies neither test below, with red 27 and green 36, so a glyph
            // painted in it counts for nothing.
            if (p.alpha < 250) continue;
            red += p.red > 180 && p.green < 90 && p.blue < 90;
            green += p.green > 100 && p.red < 90 && p.green > p.blue;
        }
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(green, 100);
}

// harfbuzz (through pango) and FreeType (through cairo) read each font file through one
// mapping: a file mapped twice would hold every page both read twice.
TEST(TextRendering, EachFontFileIsMappedOnceForShapingAndDrawing) {
    // Drawing comes first so that both fonts have been shaped and painted by the time the mappings
    // are read; the string needs a Latin and a Chinese face.
    const TestImage image = rendered(
        surfaceOf({160, 30}, {measuredText("Tovana 继续收听", Font::system(15, Font::Weight::bold), {5, 5})}),
        3);
    EXPECT_GT(image.width(), 0);
    EXPECT_GE(sharedFontFileCount(), 2u);  // Inter and Noto Sans CJK at least
    std::map<std::string, int> mappings;
    // Linux lists one mapping per line with the file's path last, so the text from the first slash
    // on is the path, and anonymous memory has none. The list covers the whole process, including
    // fonts loaded by earlier tests.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t path = line.find('/');
        if (path == std::string::npos) continue;
        const std::string file = line.substr(path);
        if (file.ends_with(".ttc") || file.ends_with(".otf") || file.ends_with(".ttf")) ++mappings[file];
    }
    // Without this an empty map would let the loop below pass without checking a file.
    EXPECT_GE(mappings.size(), 2u);
    for (const auto& [file, count] : mappings) EXPECT_EQ(count, 1) << file;
}

TEST(TextRendering, SvgCarriesEmojiAsColourImages) {
    RenderSurface surface;
    surface.size = {60, 30};
    surface.scale = 2;
    const Expected<std::string> svg = sharedRenderer().renderSVG(
        surface, surfaceOf({60, 30}, {measuredText("❤️", Font::system(17), {5, 5})}));
    ASSERT_TRUE(svg) << svg.error().message;
    EXPECT_THAT(*svg, HasSubstr("<image"));
}

TEST(TextRendering, TreeWithoutLinesIsBrokenAtItsFrame) {
    const Font font = Font::system(13);
    const MeasuredText measured = measurer().measure(request(longTitle, font, std::nullopt, 120));
    EnvironmentValues environment;
    environment.font = font;
    // The node gets its text but no lines, so the drawing has to break the title itself, using the
    // width of this frame.
    LayoutNode text = placed(Text(longTitle), {{0, 0}, measured.size}, {}, environment);
    text.text = longTitle;
    const TestImage image = rendered(surfaceOf({140, 100}, {text}), 1);
    const double last = measured.lines.back().baseline;
    // Ink in the eight rows above the last measured baseline shows that the drawing reached the
    // same last line.
    EXPECT_GT(image.inkedPixels(0, static_cast<int>(last) - 8, 140, 8), 0);
    // Columns 121 to 139 lie right of the widest width allowed, 120. A title drawn on one line
    // would run through them.
    EXPECT_EQ(image.inkedPixels(121, 0, 19, 100), 0);
}

}  // namespace
