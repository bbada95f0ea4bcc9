/*
 * Checks how single pieces of content (texts, symbols, shapes, progress views, a button) are
 * measured, with fixed advances so that the expected numbers can be worked out by hand. At a
 * 10-point font a Latin letter, a space or "…" is 6 points wide, a Chinese character 10, and a
 * line is 12 high. Plain sizes come from fitting(), while wrapped lines and frames are read from
 * the tree that layoutForTest() builds. Where a test is about the requests themselves,
 * RecordingMeasurer stands between layout and the fixed-advance measurer.
 */
#include "tests/layout/LayoutTesting.h"
#include "tests/support/Expectation.h"

#include "platform/layout/SymbolMetrics.h"
#include "platform/ui/ViewDump.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Asks for a size without building a tree. Environment and instant are the defaults, so a view
// whose size depends on a font has to set it itself. A side left unset in the proposal asks for
// the ideal size.
Size fitting(const View& view, ProposedViewSize proposal) {
    return sizeThatFits(view, proposal, {}, testMeasurer(), {});
}

// "hello world" is 11 × 6 = 66 points and fits in 70, but with " again" it is 102, so the text
// wraps. The width reported is that of the longest line, not the offer: "你好" above "世…" gives 20,
// though the second line is only 16.
TEST(TextLayout, WrapsAtTheOfferedWidthAndCutsAtTheLineLimit) {
    struct Case {
        std::string text;
        double width;
        std::optional<int> lineLimit;
        std::vector<std::string> lines;
        Size size;
        std::optional<double> height{};  // the height offered, when it limits the lines
    };
    const std::vector<Case> cases = {
        {"hello world again", 70, std::nullopt, {"hello world", "again"}, {66, 24}},
        {"hello world again", 40, 1, {"hello…"}, {36, 12}},
        {"hello world again", 40, 2, {"hello", "world…"}, {36, 24}},
        // Chinese breaks between any two characters.
        {"你好世界再见", 25, std::nullopt, {"你好", "世界", "再见"}, {20, 36}},
        {"你好世界再见", 25, 2, {"你好", "世…"}, {20, 24}},
        {"Tovana 播客", 50, std::nullopt, {"Tovana", "播客"}, {36, 24}},
        // A word longer than the line breaks between its characters.
        {"abcdefghij", 40, std::nullopt, {"abcdef", "ghij"}, {36, 24}},
        // Less height than the lines need shows the lines that fit, cut with "…".
        {"aaaa bbbb cccc", 30, std::nullopt, {"aaaa…"}, {30, 12}, 20.0},
        {"", 30, std::nullopt, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        const View text = Text(c.text).font(Font::system(10)).lineLimit(c.lineLimit);
        // An unset height offers 100 points, room for eight lines, so only the width and the line
        // limit act. The one case that offers 20 has room for a single line, since two need 24.
        const LayoutTree tree = layoutForTest(text, {c.width, c.height.value_or(100)});
        // lineLimit is the outer node and font the one inside it. Adding or removing a modifier
        // where the view is built changes how deep the text lies, and this path must follow.
        const LayoutNode& node = tree.root.children.front().children.front();  // under the two modifiers
        std::vector<std::string> lines;
        for (const TextLine& line : node.lines) lines.push_back(line.text);
        EXPECT_EQ(lines, c.lines) << c.text << " at " << c.width;
        EXPECT_EQ(node.frame.size, c.size) << c.text << " at " << c.width;
    }
}

// Records what layout asks of the measurer.
class RecordingMeasurer : public TextMeasurer {
public:
    // Const as the interface demands, which is why the records are mutable. The lock keeps the
    // count and the request list in step, and the answer is the inner measurer's own, so recording
    // does not change the layout.
    MeasuredText measure(const TextMeasureRequest& request) const override {
        std::lock_guard lock(m_mutex);
        ++m_calls[request.text];
        m_requests.push_back(request);
        return m_measurer.measure(request);
    }
    // calls() and requests() return copies and do not take the mutex, so read them once layout()
    // has returned.
    std::map<std::string, int> calls() const { return m_calls; }
    std::vector<TextMeasureRequest> requests() const { return m_requests; }

private:
    FixedAdvanceTextMeasurer m_measurer;
    mutable std::mutex m_mutex;
    mutable std::map<std::string, int> m_calls;
    mutable std::vector<TextMeasureRequest> m_requests;
};

TEST(TextLayout, MeasuresEachTextOnlyAFewTimesPerPass) {
    // Stacks ask each child at three proposals at least (its smallest, its largest and
    // its share), and nested stacks ask again for each of theirs: answers are kept per
    // node and proposal, so the measurer sees each text a bounded number of times.
    const View tree =
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
               {
                   HStack({.spacing = 12},
                          {Color::rgb8(1, 2, 3),
                           VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                                  {Text("A long episode title that wraps").lineLimit(2),
                                   Text("Podcast").lineLimit(1)})
                               .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading})}),
                   HStack({Text("elapsed"), Spacer(), Text("remaining")}),
                   Spacer(0),
               })
            .padding(13)
            .font(Font::system(11));
    const RecordingMeasurer measurer;
    layout(tree, {338, 158}, {}, measurer, {});
    // Calls are counted by string, not by node. The four texts in the tree differ, so each count
    // belongs to one node; a repeated text would add its calls to the same entry.
    for (const auto& [text, calls] : measurer.calls()) EXPECT_LE(calls, 6) << text;
}

// The measurer sees only the request, so what the modifiers around the text set has to be resolved
// into it before the call.
TEST(TextLayout, MeasurerSeesTheResolvedFontLimitAndAlignment) {
    const View text = Text("12:34")
                          .font(Font::system(11, Font::Weight::semibold).monospacedDigit())
                          .lineLimit(1)
                          .multilineTextAlignment(TextAlignment::center);
    const RecordingMeasurer measurer;
    layout(text, {100, 100}, {}, measurer, {});
    // front() on an empty vector is undefined, so the test stops here if nothing was measured.
    ASSERT_FALSE(measurer.requests().empty());
    // requests() returns a temporary, so the first request is copied out of it; a reference would
    // dangle after this statement.
    const TextMeasureRequest request = measurer.requests().front();
    EXPECT_TRUE(request.font.monospacedDigits);
    EXPECT_EQ(request.font.weight, Font::Weight::semibold);
    EXPECT_EQ(request.lineLimit, 1);
    EXPECT_EQ(request.alignment, TextAlignment::center);
}

// These texts carry no modifiers, so the root is the text node itself and its string is read there
// directly.
TEST(TextLayout, ResolvesTimerAndLocalizedTextsAtTheInstant) {
    const Date start = Date::fromTimeIntervalSinceReferenceDate(1000);
    const View timer = Text(TimerTextOptions{.timerInterval = {start, start.addingTimeInterval(1140)}});
    // The interval is 1140 seconds, or 19:00. Ten seconds in, 1130 are left, which the timer shows
    // as 18:50.
    EXPECT_EQ(layoutForTest(timer, {100, 100}, start.addingTimeInterval(10)).root.text, "18:50");
    // A key without a translation shows itself, its placeholders filled.
    EXPECT_EQ(layoutForTest(Text(LocalizedStringKey{"-%@", {"12:34"}}), {100, 100}).root.text, "-12:34");
}

TEST(ContentLayout, IntrinsicSizes) {
    struct Case {
        const char* name;
        View view;
        ProposedViewSize proposal;
        Size expected;
    };
    const Font twenty = Font::system(20);
    // An empty proposal asks for the ideal size: 10 × 10 for a shape, 20 × 20 for a ring. The bold
    // symbol is 1.06 times as wide as the regular one (21.4 × 1.06 = 22.684) and equally high. The
    // button adds nothing to its label, two letters of 6 points on a 12-point line, and its null
    // intent plays no part in measuring.
    const std::vector<Case> cases = {
        {"symbol sized by its font", Image::systemName("play.fill").font(twenty), {100, 100}, {21.4, 18.4}},
        {"heavier symbol widens",
         Image::systemName("play.fill").font(Font::system(20, Font::Weight::bold)),
         {100, 100},
         {22.684, 18.4}},
        {"unknown symbol takes no space",
         Image::systemName("no.such.symbol").font(twenty),
         {100, 100},
         {0, 0}},
        {"shape takes the offer", Circle(), {30, 40}, {30, 40}},
        {"shape ideal", Capsule(), {}, {10, 10}},
        {"colour takes the offer", Color::rgb8(0, 0, 0), {30, 40}, {30, 40}},
        {"linear bar spans the width", ProgressView(ProgressValue{0.5, 1}), {100, 100}, {100, 4}},
        {"ring ideal",
         ProgressView(ProgressValue{0.5, 1}).progressViewStyle(ProgressViewStyle::circular),
         {},
         {20, 20}},
        {"ring in a fixed frame",
         ProgressView(ProgressValue{0.5, 1})
             .progressViewStyle(ProgressViewStyle::circular)
             .frame({.width = 18, .height = 18}),
         {100, 100},
         {18, 18}},
        {"button is its label",
         Button(std::shared_ptr<const ButtonIntent>{}, Text("ab").font(Font::system(10))),
         {100, 100},
         {12, 12}},
    };
    for (const Case& c : cases) {
        const Size size = fitting(c.view, c.proposal);
        // The symbol sizes are products of fractions, so they are compared with a tolerance
        // instead of exactly.
        EXPECT_NEAR(size.width, c.expected.width, 1e-9) << c.name;
        EXPECT_NEAR(size.height, c.expected.height, 1e-9) << c.name;
    }
}

// With no spacing, a symbol of 0 × 0 adds nothing to the row's length, so the 6 × 12 text alone
// decides the row's size.
TEST(ContentLayout, UnknownSymbolTakesNoSpaceInARow) {
    const View row =
        HStack({.spacing = 0}, {Image::systemName("no.such.symbol"), Text("a")}).font(Font::system(10));
    EXPECT_TRUE(matchesExpectation(outline(layoutForTest(row, {100, 100})),
                                   "ContentLayout.UnknownSymbolTakesNoSpaceInARow"));
}

TEST(ContentLayout, SymbolMetricsCoverTheViewsSymbols) {
    for (const char* name : {"play.fill", "pause.fill", "backward.end.fill", "forward.end.fill",
                             "backward.fill", "forward.fill", "waveform", "dot.radiowaves.left.and.right"}) {
        const std::optional<SymbolMetrics> metrics = SymbolMetrics::named(name);
        // The checks below dereference the optional, so a missing symbol ends the test here, and
        // the names after it are not tried.
        ASSERT_TRUE(metrics) << name;
        // The baseline falls inside the box, near its bottom, like a letter's.
        const Font font = Font::system(20);
        // The baseline is measured down from the top of the box: in a box 18.4 high it must lie
        // below 14.72 and no lower than 18.4.
        EXPECT_GT(metrics->baseline(font), metrics->size(font).height * 0.8) << name;
        EXPECT_LE(metrics->baseline(font), metrics->size(font).height) << name;
    }
}

TEST(ContentLayout, EnvironmentReaderSeesTheEnvironmentAtItsPlace) {
    // The closure runs with the environment set by the modifiers outside the reader, so it can
    // turn the widget family into text. The font set outside reaches the text it returns in the
    // same way.
    const View reader = EnvironmentReader([](const EnvironmentValues& environment) {
                            return Text(std::string(widgetFamilyName(environment.widgetFamily)));
                        })
                            .widgetFamily(WidgetFamily::systemLarge)
                            .font(Font::system(10));
    const LayoutTree tree = layoutForTest(reader, {200, 100});
    EXPECT_TRUE(
        matchesExpectation(outline(tree), "ContentLayout.EnvironmentReaderSeesTheEnvironmentAtItsPlace"));
}

}  // namespace
