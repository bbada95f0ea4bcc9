/*
 * Builds small view trees and compares the JSON that dumpView makes of them with expected values
 * written in the tests. A whole dump is compared where order and completeness matter, and single
 * fields are picked out where only one effect counts. Both sides are parsed json values, so key
 * order and whitespace in the literals are free, while the order of array elements such as
 * modifiers and children is checked. Later tests pass ViewDumpOptions to fix the size or the
 * environment that readers are evaluated with, and the last one checks dumpNumber by itself.
 */
#include "platform/ui/ViewDump.h"

#include "platform/ui/View.h"
#include "platform/uikit/UIImage.h"
#include "tests/ui/CommandIntent.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// The dumps write colours as their 8-bit components, so these numbers appear again in the expected
// JSON: text comes out as red 27, green 36, blue 38. A change here needs the same change in the
// literals below.
const Color text = Color::rgb8(27, 36, 38);
const Color accent = Color::rgb8(63, 138, 124);
const Color surface = Color::rgb8(231, 224, 209);

// A row like the widget's: a titles column beside a plain button whose glyph takes
// taps over its whole frame.
View playbackRow() {
    // Each modifier call adds one entry to the image's modifiers array, in call order: font,
    // foregroundStyle, frame, contentShape. Reordering the calls gives a different dump and fails
    // the tree test. The frame names no alignment, so the dump also shows that the default is
    // center.
    const View glyph = Image::systemName("forward.end.fill")
                           .font(Font::system(17, Font::Weight::semibold))
                           .foregroundStyle(text)
                           .frame({.width = 31, .height = 27})
                           .contentShape(Rectangle());
    // The outer padding is applied to the finished stack, so it belongs to the HStack's own
    // modifiers and not to a child. The stack gives a spacing but no alignment, which leaves the
    // default "center" to be seen in the dump. The two texts take different routes: a plain string
    // is dumped as "verbatim", a LocalizedStringKey as "key" with its comment and arguments.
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
    // The one-number padding(13) is expected on four edges, while padding(Edge::top, 2) is
    // expected as 2 at the top and 0 elsewhere. Frame limits that were not given must appear as
    // null, and an infinite one as the string "infinity", since JSON has no number for it. The
    // button's label is a node of its own, kept apart from the button's modifiers.
    const json expected = json::parse(R"json({
      "kind": "HStack", "alignment": "center", "spacing": 12,
      "modifiers": [{"kind": "padding", "top": 13, "leading": 13, "bottom": 13, "trailing": 13}],
      "children": [
        {"kind": "VStack", "alignment": "leading", "spacing": 2, "modifiers": [], "children": [
          {"kind": "Text", "verbatim": "Episode", "modifiers": [
            {"kind": "lineLimit", "lines": 2},
            {"kind": "flexFrame", "minWidth": null, "idealWidth": null, "maxWidth": "infinity",
             "minHeight": null, "idealHeight": null, "maxHeight": null, "alignment": "leading"}]},
          {"kind": "Text", "key": "直播", "comment": "直播流没有时间轴", "arguments": [], "modifiers": [
            {"kind": "padding", "top": 2, "leading": 0, "bottom": 0, "trailing": 0}]}]},
        {"kind": "Spacer", "minLength": 0, "modifiers": []},
        {"kind": "Button",
         "intent": {"type": "CommandIntent", "parameters": {"command": "next"}},
         "modifiers": [{"kind": "buttonStyle", "style": "plain"}],
         "label": {"kind": "Image", "systemName": "forward.end.fill", "resizable": false, "modifiers": [
           {"kind": "font", "size": 17, "weight": "semibold", "design": "default", "monospacedDigit": false},
           {"kind": "foregroundStyle", "color": {"red": 27, "green": 36, "blue": 38, "opacity": 1}},
           {"kind": "frame", "width": 31, "height": 27, "alignment": "center"},
           {"kind": "contentShape", "shape": {"type": "rectangle"}}]}}]
    })json");
    EXPECT_EQ(dumpView(playbackRow()), expected);
}

TEST(ViewDump, ValuesAreWrittenAsGiven) {
    // The dump writes times with milliseconds, so 10:00:00Z here is expected as "10:00:00.000Z" in
    // the cases below.
    const DateInterval range{Date::fromISO8601("2026-12-22T10:00:00Z").value(),
                             Date::fromISO8601("2026-12-22T10:30:00Z").value()};
    // One view and the JSON text its dump must equal. The text is parsed only in the loop, and the
    // name is printed when the comparison fails.
    struct Case {
        const char* name;
        View view;
        const char* expected;
    };
    // Each case pins a value that is easily lost or altered on the way to JSON. A shape without a
    // fill keeps "fill": null, and a stack without spacing keeps "spacing": null, so an unset
    // value can be told from zero. The sum 0.1 + 0.2 is 0.30000000000000004 as a double, yet the
    // bar must dump exactly 0.3, which holds only if the dump rounds. A view held by a background
    // or containerBackground is dumped as a full node under "content", with its own modifiers
    // array even when that is empty.
    const Case cases[] = {
        {"continuous rounded rectangle filled with a faded colour",
         RoundedRectangle(8, RoundedCornerStyle::continuous).fill(accent.opacity(0.16)),
         R"({"kind": "Shape", "shape": {"type": "roundedRectangle", "cornerSize": [8, 8], "style": "continuous"},
             "fill": {"red": 63, "green": 138, "blue": 124, "opacity": 0.16},
             "fillStyle": {"eoFill": false, "antialiased": true}, "modifiers": []})"},
        {"a shape used as a view takes the foreground style", View(Capsule(RoundedCornerStyle::continuous)),
         R"({"kind": "Shape", "shape": {"type": "capsule", "style": "continuous"}, "fill": null,
             "fillStyle": {"eoFill": false, "antialiased": true}, "modifiers": []})"},
        {"localized text with an argument", Text(LocalizedStringKey{"-%@", {"12:34"}}),
         R"({"kind": "Text", "key": "-%@", "comment": "", "arguments": ["12:34"], "modifiers": []})"},
        {"timer text", Text(TimerTextOptions{.timerInterval = range}),
         R"({"kind": "Text", "timer": {"lower": "2026-12-22T10:00:00.000Z", "upper": "2026-12-22T10:30:00.000Z",
             "pauseTime": null, "countsDown": true, "showsHours": true}, "modifiers": []})"},
        {"timer-driven ring",
         ProgressView(ProgressTimer{range, true}).progressViewStyle(ProgressViewStyle::circular),
         R"({"kind": "ProgressView", "timer": {"lower": "2026-12-22T10:00:00.000Z",
             "upper": "2026-12-22T10:30:00.000Z", "countsDown": true},
             "modifiers": [{"kind": "progressViewStyle", "style": "circular"}]})"},
        {"static bar without float noise", ProgressView(ProgressValue{0.1 + 0.2, 1}),
         R"({"kind": "ProgressView", "value": 0.3, "total": 1, "modifiers": []})"},
        {"depth stack alignment", ZStack(Alignment::bottomTrailing, {}),
         R"({"kind": "ZStack", "alignment": "bottomTrailing", "children": [], "modifiers": []})"},
        {"stack without spacing", VStack({}),
         R"({"kind": "VStack", "alignment": "center", "spacing": null, "children": [], "modifiers": []})"},
        {"background carries its view",
         Image::systemName("play.fill")
             .background(Circle().fill(accent), Alignment::center)
             .contentShape(Circle()),
         R"({"kind": "Image", "systemName": "play.fill", "resizable": false, "modifiers": [
             {"kind": "background", "alignment": "center", "content": {"kind": "Shape", "shape": {"type": "circle"},
              "fill": {"red": 63, "green": 138, "blue": 124, "opacity": 1},
              "fillStyle": {"eoFill": false, "antialiased": true}, "modifiers": []}},
             {"kind": "contentShape", "shape": {"type": "circle"}}]})"},
        {"preferences",
         View(surface)
             .containerBackground(ContainerBackgroundPlacement::widget, Alignment::center,
                                  View(Color::rgb8(22, 29, 32)))
             .widgetURL(URL::string("tovana://player?id=e1").value())
             .activityBackgroundTint(std::nullopt),
         R"({"kind": "Color", "color": {"red": 231, "green": 224, "blue": 209, "opacity": 1}, "modifiers": [
             {"kind": "containerBackground", "placement": "widget", "alignment": "center",
              "content": {"kind": "Color", "color": {"red": 22, "green": 29, "blue": 32, "opacity": 1},
                          "modifiers": []}},
             {"kind": "widgetURL", "url": "tovana://player?id=e1"},
             {"kind": "activityBackgroundTint", "color": null}]})"},
        {"resizable image", Image::systemName("waveform").resizable().aspectRatio(ContentMode::fill),
         R"({"kind": "Image", "systemName": "waveform", "resizable": true, "resizingMode": "stretch",
             "capInsets": {"top": 0, "leading": 0, "bottom": 0, "trailing": 0},
             "modifiers": [{"kind": "aspectRatio", "ratio": null, "contentMode": "fill"}]})"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every case that differs.
    for (const Case& c : cases) EXPECT_EQ(dumpView(c.view), json::parse(c.expected)) << c.name;
}

TEST(ViewDump, ArtworkShowsItsPixelSizeAndHowItIsScaled) {
    // Width and height differ, so a dump that swapped them would fail.
    const Data png = UIImage::pngData(Bitmap::blank(6, 4)).value();
    // Making the image resizable sets fields of the image node itself ("resizable",
    // "resizingMode", "capInsets"), whereas aspectRatio and clipShape become modifiers. The empty
    // insets are expected as four zeros and the absent ratio as null.
    const View artwork = Image::uiImage(UIImage::fromData(png))
                             .resizable({}, ResizingMode::stretch)
                             .aspectRatio(std::nullopt, ContentMode::fill)
                             .clipShape(RoundedRectangle(12, RoundedCornerStyle::continuous));
    const json expected = json::parse(R"({
      "kind": "Image", "uiImage": {"width": 6, "height": 4}, "resizable": true, "resizingMode": "stretch",
      "capInsets": {"top": 0, "leading": 0, "bottom": 0, "trailing": 0},
      "modifiers": [
        {"kind": "aspectRatio", "ratio": null, "contentMode": "fill"},
        {"kind": "clipShape", "shape": {"type": "roundedRectangle", "cornerSize": [12, 12], "style": "continuous"},
         "fillStyle": {"eoFill": false, "antialiased": true}}]})");
    EXPECT_EQ(dumpView(artwork), expected);
}

TEST(ViewDump, GeometryReadersAreEvaluatedAtTheGivenSize) {
    // The closure can only run once a size is known, and its result then depends on that size.
    // There are two frames: the one inside sets the width of the capsule, the one outside sets the
    // height of the reader.
    const View bar = GeometryReader([](const GeometryProxy& geometry) {
                         return Capsule().fill(accent).frame({.width = geometry.size.width * 28 / 100});
                     }).frame({.height = 3});
    // The size is passed in as an option and is handed to the closure through geometry.size: 200 *
    // 28 / 100 = 56 is the width expected of the inner frame.
    const json dump = dumpView(bar, {.size = {200, 3}});
    EXPECT_EQ(dump["size"], json::parse("[200, 3]"));
    // The evaluated view sits under "content". Its fill is a field of the shape, not a modifier,
    // so the frame is modifier 0. The outer frame is modifier 0 of the reader node itself.
    EXPECT_EQ(dump["content"]["modifiers"][0]["width"], 56);
    EXPECT_EQ(dump["modifiers"][0]["height"], 3);
}

TEST(ViewDump, EnvironmentReadersSeeTheRootEnvironmentAsModifiedOnTheWayDown) {
    // Turns the environment it is given into visible text, so the dump shows which widget family
    // the reader saw at its place in the tree. Passing a std::string makes it a verbatim text.
    const auto familyText = [](const EnvironmentValues& environment) {
        return Text(std::string(widgetFamilyName(environment.widgetFamily)));
    };
    // Without options the root environment has the small family.
    EXPECT_EQ(dumpView(EnvironmentReader(familyText))["content"]["verbatim"], "systemSmall");
    ViewDumpOptions large;
    large.environment.widgetFamily = WidgetFamily::systemLarge;
    EXPECT_EQ(dumpView(EnvironmentReader(familyText), large)["content"]["verbatim"], "systemLarge");
    // The nearest setting wins: the inner modifier overrides the root environment.
    const View tree = VStack({EnvironmentReader(familyText).widgetFamily(WidgetFamily::systemMedium)})
                          .widgetFamily(WidgetFamily::systemLarge);
    // The path goes through the stack's first child, the reader, to the text it produced. A result
    // of "systemLarge" would mean that the outer setting had replaced the inner one.
    EXPECT_EQ(dumpView(tree)["children"][0]["content"]["verbatim"], "systemMedium");
    // The setting is also recorded on the node that carries it, under "environment", apart from
    // its effect on the content.
    EXPECT_EQ(dumpView(tree)["children"][0]["environment"]["widgetFamily"], "systemMedium");
}

TEST(ViewDump, UnboundedAndUnusualNumbersStayReadable) {
    // JSON has no infinities or NaN, and nlohmann's writer would print them as null, so they are
    // expected as strings. That also makes NaN comparable here, as a NaN number is not equal even
    // to itself.
    EXPECT_EQ(dumpNumber(infinity), "infinity");
    EXPECT_EQ(dumpNumber(-infinity), "-infinity");
    EXPECT_EQ(dumpNumber(std::nan("")), "nan");
    // From here the printed text is compared, because -0.0 equals 0 as a number and only the text
    // shows whether the sign is gone.
    EXPECT_EQ(dumpNumber(-0.0).dump(), "0");
    EXPECT_EQ(dumpNumber(1.0 / 3).dump(), "0.333333");
    // The tiny excess is rounded away, and the text must be "28", not the "28.0" that nlohmann
    // prints for a whole floating-point value.
    EXPECT_EQ(dumpNumber(28.0000000001).dump(), "28");
    // This is more than a 64-bit integer can hold (about 1.8e19), so it has to stay a
    // floating-point number.
    EXPECT_EQ(dumpNumber(1e20).dump(), "1e+20");
}

}  // namespace
