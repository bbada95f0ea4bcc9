/*
 * Pins down the JSON that dumpView makes of a view tree. Larger trees are compared with stored
 * expectations found by name, while single values are checked in place by walking the JSON through
 * "content", "children" and "modifiers". Views whose content is a function, the geometry and
 * environment readers, are run during the dump with the size and environment from the options, so
 * their tests check what the function was given. The last test covers the number formatting on its
 * own.
 */
#include "platform/ui/ViewDump.h"

#include "platform/ui/View.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/Expectation.h"
#include "tests/ui/CommandIntent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using nlohmann::json;

namespace {

const Color text = Color::rgb8(27, 36, 38);
const Color accent = Color::rgb8(63, 138, 124);
const Color surface = Color::rgb8(231, 224, 209);

// A row like the widget's: a titles column beside a plain button whose glyph takes
// taps over its whole frame.
View playbackRow() {
    // Order matters: the content shape comes after the frame, so it covers the 31 by 27 area and
    // not just the glyph's own outline.
    const View glyph = Image::systemName("forward.end.fill")
                           .font(Font::system(17, Font::Weight::semibold))
                           .foregroundStyle(text)
                           .frame({.width = 31, .height = 27})
                           .contentShape(Rectangle());
    return HStack({.spacing = 12},
                  {
                      VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                             {
                                 Text("Episode").lineLimit(2).frame(
                                     FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading}),
                                 Text(LocalizedStringKey{"直播"}, "直播流没有时间轴").padding(Edge::top, 2),
                             }),
                      Spacer(0),
                      Button(CommandIntent("next"), glyph).buttonStyle(ButtonStyle::plain),
                  })
        .padding(13);
}

TEST(ViewDump, TreeShowsEveryNodeAndModifierInOrder) {
    // The whole dump is compared, so a change to the row above or to the dump format needs the
    // stored expectation renewed too.
    EXPECT_TRUE(
        matchesJsonExpectation(dumpView(playbackRow()), "ViewDump.TreeShowsEveryNodeAndModifierInOrder"));
}

TEST(ViewDump, ValuesAreWrittenAsGiven) {
    // Fixed instants, half an hour apart, keep the timer dumps identical on every run.
    const DateInterval range{Date::fromISO8601("2026-12-22T10:00:00Z").value(),
                             Date::fromISO8601("2026-12-22T10:30:00Z").value()};
    // The name labels the case and also selects its stored expectation, so names must be unique
    // and renaming one points it at a different expectation.
    struct Case {
        const char* name;
        View view;
    };
    // Each entry isolates one kind of value. The static bar uses 0.1 + 0.2 because in doubles that
    // is 0.30000000000000004, whose tail should not reach the dump.
    const Case cases[] = {
        {"continuous rounded rectangle filled with a faded colour",
         RoundedRectangle(8, RoundedCornerStyle::continuous).fill(accent.opacity(0.16))},
        {"a shape used as a view takes the foreground style", View(Capsule(RoundedCornerStyle::continuous))},
        {"localized text with an argument", Text(LocalizedStringKey{"-%@", {"12:34"}})},
        {"timer text", Text(TimerTextOptions{.timerInterval = range})},
        {"timer-driven ring",
         ProgressView(ProgressTimer{range, true}).progressViewStyle(ProgressViewStyle::circular)},
        {"static bar without float noise", ProgressView(ProgressValue{0.1 + 0.2, 1})},
        {"depth stack alignment", ZStack(Alignment::bottomTrailing, {})},
        {"stack without spacing", VStack({})},
        {"background carries its view", Image::systemName("play.fill")
                                            .background(Circle().fill(accent), Alignment::center)
                                            .contentShape(Circle())},
        {"preferences", View(surface)
                            .containerBackground(ContainerBackgroundPlacement::widget, Alignment::center,
                                                 View(Color::rgb8(22, 29, 32)))
                            .widgetURL(URL::string("tovana://player?id=e1").value())
                            .activityBackgroundTint(std::nullopt)},
        {"resizable image", Image::systemName("waveform").resizable().aspectRatio(ContentMode::fill)},
    };
    for (const Case& c : cases) {
        std::string name = c.name;
        // Spaces become hyphens for the expectation's name: "timer text" is looked up as
        // "ViewDump.ValuesAreWrittenAsGiven.timer-text".
        std::replace(name.begin(), name.end(), ' ', '-');
        EXPECT_TRUE(matchesJsonExpectation(dumpView(c.view), "ViewDump.ValuesAreWrittenAsGiven." + name));
    }
}

TEST(ViewDump, ArtworkShowsItsPixelSizeAndHowItIsScaled) {
    // A blank 6 by 4 bitmap is encoded and read back, so the dump describes a real image without a
    // fixture file; the unequal sides would reveal swapped width and height.
    const Data png = UIImage::pngData(Bitmap::blank(6, 4)).value();
    const View artwork = Image::uiImage(UIImage::fromData(png))
                             .resizable({}, ResizingMode::stretch)
                             .aspectRatio(std::nullopt, ContentMode::fill)
                             .clipShape(RoundedRectangle(12, RoundedCornerStyle::continuous));
    EXPECT_TRUE(
        matchesJsonExpectation(dumpView(artwork), "ViewDump.ArtworkShowsItsPixelSizeAndHowItIsScaled"));
}

TEST(ViewDump, GeometryReadersAreEvaluatedAtTheGivenSize) {
    const View bar = GeometryReader([](const GeometryProxy& geometry) {
                         // Runs only once the dump supplies a size: 200 * 28 / 100 gives the width
                         // of 56 expected below.
                         return Capsule().fill(accent).frame({.width = geometry.size.width * 28 / 100});
                     }).frame({.height = 3});
    const json dump = dumpView(bar, {.size = {200, 3}});
    EXPECT_EQ(dump["size"], json::parse("[200, 3]"));
    // The width belongs to the capsule the function returned, so it is found under "content"; the
    // height was set on the reader itself and is in the outer "modifiers".
    EXPECT_EQ(dump["content"]["modifiers"][0]["width"], 56);
    EXPECT_EQ(dump["modifiers"][0]["height"], 3);
}

TEST(ViewDump, EnvironmentReadersSeeTheRootEnvironmentAsModifiedOnTheWayDown) {
    // The text is the family the reader was handed, which makes the environment at that point of
    // the tree visible in the dump.
    const auto familyText = [](const EnvironmentValues& environment) {
        return Text(std::string(widgetFamilyName(environment.widgetFamily)));
    };
    // With no options given, the root environment has the small family.
    EXPECT_EQ(dumpView(EnvironmentReader(familyText))["content"]["verbatim"], "systemSmall");
    ViewDumpOptions large;
    large.environment.widgetFamily = WidgetFamily::systemLarge;
    EXPECT_EQ(dumpView(EnvironmentReader(familyText), large)["content"]["verbatim"], "systemLarge");
    // The nearest setting wins: the inner modifier overrides the root environment.
    const View tree = VStack({EnvironmentReader(familyText).widgetFamily(WidgetFamily::systemMedium)})
                          .widgetFamily(WidgetFamily::systemLarge);
    // The stack sets large and the reader sets medium, so medium must reach the function.
    EXPECT_EQ(dumpView(tree)["children"][0]["content"]["verbatim"], "systemMedium");
    // The environment is also written on the reader's node, so the dump shows why the text came
    // out as it did.
    EXPECT_EQ(dumpView(tree)["children"][0]["environment"]["widgetFamily"], "systemMedium");
}

TEST(ViewDump, UnboundedAndUnusualNumbersStayReadable) {
    // JSON has no literal for infinity or NaN, so these are written as strings.
    EXPECT_EQ(dumpNumber(infinity), "infinity");
    EXPECT_EQ(dumpNumber(-infinity), "-infinity");
    EXPECT_EQ(dumpNumber(std::nan("")), "nan");
    // Negative zero loses its sign, or two equal layouts could differ in their dumps.
    EXPECT_EQ(dumpNumber(-0.0).dump(), "0");
    // Six significant digits are kept, which also turns 28.0000000001 into a plain 28.
    EXPECT_EQ(dumpNumber(1.0 / 3).dump(), "0.333333");
    EXPECT_EQ(dumpNumber(28.0000000001).dump(), "28");
    // 1e20 is beyond the range of a 64-bit integer, so it must stay in floating-point form.
    EXPECT_EQ(dumpNumber(1e20).dump(), "1e+20");
}

}  // namespace
