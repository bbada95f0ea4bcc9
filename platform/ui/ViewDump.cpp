/*
 * Turns a view tree into JSON by a recursive walk and supplies the small converters that the walk
 * is built from. dumpView hands the tree to a Dumper, whose dump() strips the modifiers off a
 * node, threads an environment through them and writes the element underneath. dumpElement and
 * dumpModifier use std::visit to pick an overload by the type held in the node, and the overloads
 * that hold further views call dump() again. The environment travels down as an argument and not
 * as state of the Dumper, so a setting in one branch does not reach its siblings.
 */
#include "platform/ui/ViewDump.h"

#include "platform/ui/ViewEnvironment.h"
#include "platform/uikit/UIImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

using nlohmann::json;

namespace {

// The switches in these name functions have no default case, so a compiler that warns about
// unhandled enumerators can point here when an enum grows. The return after the switch serves a
// value that matches no case.
std::string_view horizontalName(HorizontalAlignment alignment) {
    switch (alignment) {
        case HorizontalAlignment::leading:
            return "leading";
        case HorizontalAlignment::center:
            return "center";
        case HorizontalAlignment::trailing:
            return "trailing";
    }
    return "center";
}

std::string_view verticalName(VerticalAlignment alignment) {
    switch (alignment) {
        case VerticalAlignment::top:
            return "top";
        case VerticalAlignment::center:
            return "center";
        case VerticalAlignment::bottom:
            return "bottom";
    }
    return "center";
}

std::string_view weightName(Font::Weight weight) {
    switch (weight) {
        case Font::Weight::ultraLight:
            return "ultraLight";
        case Font::Weight::thin:
            return "thin";
        case Font::Weight::light:
            return "light";
        case Font::Weight::regular:
            return "regular";
        case Font::Weight::medium:
            return "medium";
        case Font::Weight::semibold:
            return "semibold";
        case Font::Weight::bold:
            return "bold";
        case Font::Weight::heavy:
            return "heavy";
        case Font::Weight::black:
            return "black";
    }
    return "regular";
}

std::string_view designName(Font::Design design) {
    switch (design) {
        case Font::Design::standard:
            // The enumerator is called standard but is written as "default", so code that reads a
            // dump has to look for that word.
            return "default";
        case Font::Design::serif:
            return "serif";
        case Font::Design::rounded:
            return "rounded";
        case Font::Design::monospaced:
            return "monospaced";
    }
    return "default";
}

// A value that matches no case falls back to leading here, whereas horizontalName falls back to
// center.
std::string_view textAlignmentName(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::leading:
            return "leading";
        case TextAlignment::center:
            return "center";
        case TextAlignment::trailing:
            return "trailing";
    }
    return "leading";
}

// Every style other than plain is written as automatic, so a further style needs a branch of its
// own before a dump can show it.
std::string_view buttonStyleName(ButtonStyle style) {
    return style == ButtonStyle::plain ? "plain" : "automatic";
}

std::string_view progressStyleName(ProgressViewStyle style) {
    switch (style) {
        case ProgressViewStyle::automatic:
            return "automatic";
        case ProgressViewStyle::linear:
            return "linear";
        case ProgressViewStyle::circular:
            return "circular";
    }
    return "automatic";
}

std::string_view cornerStyleName(RoundedCornerStyle style) {
    return style == RoundedCornerStyle::continuous ? "continuous" : "circular";
}

// Null marks a value that was not set, which keeps it apart from a zero: an unset spacing gives
// null, a spacing of 0 gives 0.
json dumpOptionalNumber(const std::optional<double>& value) {
    return value ? dumpNumber(*value) : json(nullptr);
}

json dumpDate(const Date& date) {
    return date.iso8601();
}

// The object has no "kind" of its own because dumpEnvironment nests it as a plain value; the font
// modifier adds that key afterwards.
json dumpFont(const Font& font) {
    return {{"size", dumpNumber(font.size)},
            {"weight", weightName(font.weight)},
            {"design", designName(font.design)},
            {"monospacedDigit", font.monospacedDigits}};
}

json dumpFillStyle(const FillStyle& style) {
    return {{"eoFill", style.eoFill}, {"antialiased", style.antialiased}};
}

// Returns the bare sides, so image cap insets can use the object as it is while the padding
// modifier adds its "kind" to it.
json dumpInsets(const EdgeInsets& insets) {
    return {{"top", dumpNumber(insets.top)},
            {"leading", dumpNumber(insets.leading)},
            {"bottom", dumpNumber(insets.bottom)},
            {"trailing", dumpNumber(insets.trailing)}};
}

// The hasIntentType and hasIntentCommand matchers look up "type" and "parameters" by these names,
// so a renamed key has to change there as well. A button without an intent gets null.
json dumpIntent(const std::shared_ptr<const ButtonIntent>& intent) {
    if (!intent) return nullptr;
    return {{"type", intent->intentTypeName()}, {"parameters", intent->parameterValues()}};
}

// Walks one tree without changing any state of its own. The options are held by reference, so a
// Dumper must not outlive the object passed to its constructor; dumpView keeps to this by using a
// temporary within a single statement.
class Dumper {
public:
    explicit Dumper(const ViewDumpOptions& options) : m_options(options) {}

    // The environment comes in by value so that the changes made while peeling stay within this
    // call: a font set on the first child of a stack leaves the values handed to the second child
    // untouched.
    json dump(const View& view, EnvironmentValues environment) const {
        // Peel the modifiers off from the outside in; each one sees the environment
        // that the modifiers outside it have set, as its content would in layout.
        json modifiers = json::array();
        // Points into the view without owning it, so the view has to stay alive for the whole
        // call. A view produced by a reader does, because it lasts at least until the dump() call
        // it is passed to returns.
        const ViewNode* node = &view.node();
        while (node->isModifier()) {
            modifiers.push_back(dumpModifier(*node, environment));
            applyEnvironmentModifier(*node, environment);
            node = &node->subject().node();
        }
        // The loop meets the outermost modifier first, but the output starts with the innermost. A
        // text given a font and then padding is collected as padding, font and reversed to font,
        // padding.
        std::reverse(modifiers.begin(), modifiers.end());
        json result = dumpElement(*node, environment);
        // Set even when the list is empty, so every object that dump() returns has a "modifiers"
        // array.
        result["modifiers"] = std::move(modifiers);
        return result;
    }

private:
    json dumpChildren(const std::vector<View>& children, const EnvironmentValues& environment) const {
        json result = json::array();
        for (const View& child : children) result.push_back(dump(child, environment));
        return result;
    }

    // The node is passed along with its content because stacks, groups and buttons keep their
    // child views on the node and not in the element type.
    json dumpElement(const ViewNode& node, const EnvironmentValues& environment) const {
        return std::visit([&](const auto& content) { return element(content, node, environment); },
                          node.content);
    }

    json element(const EmptyElement&, const ViewNode&, const EnvironmentValues&) const {
        return {{"kind", "EmptyView"}};
    }

    // Each axis writes only the alignment that acts across it: a vertical stack has a horizontal
    // alignment, a horizontal stack a vertical one, and a depth stack uses both at once. The
    // children are added after the switch because all three axes share that step.
    json element(const StackElement& stack, const ViewNode& node,
                 const EnvironmentValues& environment) const {
        json result;
        switch (stack.axis) {
            case StackElement::Axis::vertical:
                result = {{"kind", "VStack"},
                          {"alignment", horizontalName(stack.alignment.horizontal)},
                          {"spacing", dumpOptionalNumber(stack.spacing)}};
                break;
            case StackElement::Axis::horizontal:
                result = {{"kind", "HStack"},
                          {"alignment", verticalName(stack.alignment.vertical)},
                          {"spacing", dumpOptionalNumber(stack.spacing)}};
                break;
            case StackElement::Axis::depth:
                // A depth stack layers its children and has no spacing between them.
                result = {{"kind", "ZStack"}, {"alignment", alignmentName(stack.alignment)}};
                break;
        }
        result["children"] = dumpChildren(node.children, environment);
        return result;
    }

    json element(const GroupElement&, const ViewNode& node, const EnvironmentValues& environment) const {
        return {{"kind", "Group"}, {"children", dumpChildren(node.children, environment)}};
    }

    json element(const SpacerElement& spacer, const ViewNode&, const EnvironmentValues&) const {
        return {{"kind", "Spacer"}, {"minLength", dumpOptionalNumber(spacer.minLength)}};
    }

    // All three forms have the kind "Text" and differ in the key that follows: "verbatim", "key"
    // or "timer". The hasText matcher compares against the first two, so it does not find timer
    // texts.
    json element(const TextElement& text, const ViewNode&, const EnvironmentValues&) const {
        switch (text.kind) {
            case TextElement::Kind::verbatim:
                return {{"kind", "Text"}, {"verbatim", text.string}};
            case TextElement::Kind::localized:
                return {{"kind", "Text"},
                        {"key", text.string},
                        {"comment", text.comment},
                        {"arguments", text.arguments}};
            // Leaves the switch so that the timer form is built below, which is also where a kind
            // that matches no case ends up.
            case TextElement::Kind::timer:
                break;
        }
        const TimerTextOptions& timer = text.timer;
        return {{"kind", "Text"},
                {"timer",
                 {{"lower", dumpDate(timer.timerInterval.lowerBound)},
                  {"upper", dumpDate(timer.timerInterval.upperBound)},
                  {"pauseTime", timer.pauseTime ? dumpDate(*timer.pauseTime) : json(nullptr)},
                  {"countsDown", timer.countsDown},
                  {"showsHours", timer.showsHours}}}};
    }

    json element(const ImageElement& image, const ViewNode&, const EnvironmentValues&) const {
        json result = {{"kind", "Image"}, {"resizable", image.resizable}};
        // A symbol name takes precedence when both sources are set. A bitmap is reduced to its
        // pixel size, so two different pictures of 40 by 40 pixels look the same in a dump.
        if (!image.systemName.empty()) {
            result["systemName"] = image.systemName;
        } else if (image.uiImage) {
            result["uiImage"] = {{"width", image.uiImage->pixelWidth()},
                                 {"height", image.uiImage->pixelHeight()}};
        } else {
            result["uiImage"] = nullptr;
        }
        // Cap insets and the resizing mode only mean something once the image is resizable.
        if (image.resizable) {
            result["capInsets"] = dumpInsets(image.capInsets);
            result["resizingMode"] = image.resizingMode == ResizingMode::tile ? "tile" : "stretch";
        }
        return result;
    }

    // A shape without a fill gets a null "fill", while the fill style is written either way.
    json element(const ShapeElement& shape, const ViewNode&, const EnvironmentValues&) const {
        return {{"kind", "Shape"},
                {"shape", dumpShape(shape.shape)},
                {"fill", dumpOptionalColor(shape.fill)},
                {"fillStyle", dumpFillStyle(shape.fillStyle)}};
    }

    json element(const ColorElement& color, const ViewNode&, const EnvironmentValues&) const {
        return {{"kind", "Color"}, {"color", dumpColor(color.color)}};
    }

    json element(const GeometryReaderElement& reader, const ViewNode&,
                 const EnvironmentValues& environment) const {
        // No layout is run here, so the size comes from the options whatever surrounds the reader.
        // With the default options, a reader inside a frame 50 wide is still offered 170 by 170.
        const Size size = m_options.size;
        // The reader's closure runs during the dump, and the view it returns is dumped under the
        // environment in force at the reader. A reader without a closure gets null content.
        json content =
            reader.content ? dump(reader.content(GeometryProxy{size}), environment) : json(nullptr);
        return {{"kind", "GeometryReader"},
                {"size", {dumpNumber(size.width), dumpNumber(size.height)}},
                {"content", std::move(content)}};
    }

    // The values written under "environment" are the same ones the closure receives, so the dump
    // shows both what the reader saw and the view it made from that.
    json element(const EnvironmentReaderElement& reader, const ViewNode&,
                 const EnvironmentValues& environment) const {
        json content = reader.content ? dump(reader.content(environment), environment) : json(nullptr);
        return {{"kind", "EnvironmentReader"},
                {"environment", dumpEnvironment(environment)},
                {"content", std::move(content)}};
    }

    json element(const ProgressViewElement& progress, const ViewNode&, const EnvironmentValues&) const {
        // Value and total are written separately and not as a fraction, so 3 of 12 gives a value
        // of 3 and a total of 12. Any kind other than value takes the timer form below.
        if (progress.kind == ProgressViewElement::Kind::value) {
            return {{"kind", "ProgressView"},
                    {"value", dumpNumber(progress.value.value)},
                    {"total", dumpNumber(progress.value.total)}};
        }
        return {{"kind", "ProgressView"},
                {"timer",
                 {{"lower", dumpDate(progress.timer.timerInterval.lowerBound)},
                  {"upper", dumpDate(progress.timer.timerInterval.upperBound)},
                  {"countsDown", progress.timer.countsDown}}}};
    }

    json element(const ButtonElement& button, const ViewNode& node,
                 const EnvironmentValues& environment) const {
        // Only the first child is treated as the label. A button with no children gets a null
        // label, which the queries skip because it is not a node.
        json label = node.children.empty() ? json(nullptr) : dump(node.children.front(), environment);
        return {{"kind", "Button"}, {"intent", dumpIntent(button.intent)}, {"label", std::move(label)}};
    }

    // Modifiers never reach element(): dumpElement is only called once they are peeled off.
    template <class Modifier>
    json element(const Modifier&, const ViewNode&, const EnvironmentValues&) const {
        // std::visit needs an overload for every type the node can hold, so this template exists
        // to make the modifier types compile. Overload resolution prefers the exact non-template
        // functions above. An element type added without its own overload would land here as well
        // and be written as "unknown" with no compile error.
        return {{"kind", "unknown"}};
    }

    // The environment matters only to the modifiers that carry a view, namely background, overlay
    // and container background, which pass it on to dump(). The others take it so that all
    // overloads have one signature.
    json dumpModifier(const ViewNode& node, const EnvironmentValues& environment) const {
        return std::visit([&](const auto& content) { return modifier(content, environment); }, node.content);
    }

    // The font's values sit directly beside "kind" and not in a nested object, so a reader of the
    // dump finds "size" or "weight" on the modifier itself.
    json modifier(const FontModifier& m, const EnvironmentValues&) const {
        json result = dumpFont(m.font);
        result["kind"] = "font";
        return result;
    }
    json modifier(const ForegroundStyleModifier& m, const EnvironmentValues&) const {
        return {{"kind", "foregroundStyle"}, {"color", dumpColor(m.color)}};
    }
    json modifier(const LineLimitModifier& m, const EnvironmentValues&) const {
        return {{"kind", "lineLimit"}, {"lines", m.lineLimit ? json(*m.lineLimit) : json(nullptr)}};
    }
    json modifier(const MultilineTextAlignmentModifier& m, const EnvironmentValues&) const {
        return {{"kind", "multilineTextAlignment"}, {"alignment", textAlignmentName(m.alignment)}};
    }
    json modifier(const TintModifier& m, const EnvironmentValues&) const {
        return {{"kind", "tint"}, {"color", dumpColor(m.color)}};
    }
    json modifier(const ProgressViewStyleModifier& m, const EnvironmentValues&) const {
        return {{"kind", "progressViewStyle"}, {"style", progressStyleName(m.style)}};
    }
    json modifier(const ButtonStyleModifier& m, const EnvironmentValues&) const {
        return {{"kind", "buttonStyle"}, {"style", buttonStyleName(m.style)}};
    }
    json modifier(const WidgetFamilyModifier& m, const EnvironmentValues&) const {
        return {{"kind", "widgetFamily"}, {"family", widgetFamilyName(m.family)}};
    }
    // Fixed and flexible frames have different kinds, so a search for "frame" does not find a
    // "flexFrame".
    json modifier(const FrameModifier& m, const EnvironmentValues&) const {
        return {{"kind", "frame"},
                {"width", dumpOptionalNumber(m.frame.width)},
                {"height", dumpOptionalNumber(m.frame.height)},
                {"alignment", alignmentName(m.frame.alignment)}};
    }
    // Unset bounds and unbounded ones stay distinct: a maximum width that was never given is null,
    // while an infinite one is the string "infinity".
    json modifier(const FlexFrameModifier& m, const EnvironmentValues&) const {
        const FlexibleFrame& f = m.frame;
        return {{"kind", "flexFrame"},
                {"minWidth", dumpOptionalNumber(f.minWidth)},
                {"idealWidth", dumpOptionalNumber(f.idealWidth)},
                {"maxWidth", dumpOptionalNumber(f.maxWidth)},
                {"minHeight", dumpOptionalNumber(f.minHeight)},
                {"idealHeight", dumpOptionalNumber(f.idealHeight)},
                {"maxHeight", dumpOptionalNumber(f.maxHeight)},
                {"alignment", alignmentName(f.alignment)}};
    }
    json modifier(const PaddingModifier& m, const EnvironmentValues&) const {
        json result = dumpInsets(m.insets);
        result["kind"] = "padding";
        return result;
    }
    // The content sees what is set outside this modifier and not what is set on the view it
    // decorates. With a font applied after the background, the font is peeled first and reaches
    // the content; with the font applied before the background, it does not.
    json modifier(const BackgroundModifier& m, const EnvironmentValues& environment) const {
        return {{"kind", "background"},
                {"alignment", alignmentName(m.alignment)},
                {"content", dump(m.content, environment)}};
    }
    json modifier(const OverlayModifier& m, const EnvironmentValues& environment) const {
        return {{"kind", "overlay"},
                {"alignment", alignmentName(m.alignment)},
                {"content", dump(m.content, environment)}};
    }
    json modifier(const ContentShapeModifier& m, const EnvironmentValues&) const {
        return {{"kind", "contentShape"}, {"shape", dumpShape(m.shape)}};
    }
    // A null ratio records that none was given. Any content mode other than fill is written as
    // "fit".
    json modifier(const AspectRatioModifier& m, const EnvironmentValues&) const {
        return {{"kind", "aspectRatio"},
                {"ratio", dumpOptionalNumber(m.ratio)},
                {"contentMode", m.contentMode == ContentMode::fill ? "fill" : "fit"}};
    }
    json modifier(const ClipShapeModifier& m, const EnvironmentValues&) const {
        return {
            {"kind", "clipShape"}, {"shape", dumpShape(m.shape)}, {"fillStyle", dumpFillStyle(m.fillStyle)}};
    }
    json modifier(const WidgetURLModifier& m, const EnvironmentValues&) const {
        return {{"kind", "widgetURL"}, {"url", m.url.absoluteString()}};
    }
    // The placement is a constant and is not read from the modifier. The content follows the same
    // environment rule as a background.
    json modifier(const ContainerBackgroundModifier& m, const EnvironmentValues& environment) const {
        return {{"kind", "containerBackground"},
                {"placement", "widget"},
                {"alignment", alignmentName(m.alignment)},
                {"content", dump(m.content, environment)}};
    }
    // Unlike tint, this modifier can be present without a colour, and null records that case.
    json modifier(const ActivityBackgroundTintModifier& m, const EnvironmentValues&) const {
        return {{"kind", "activityBackgroundTint"}, {"color", dumpOptionalColor(m.color)}};
    }
    json modifier(const ActivitySystemActionForegroundColorModifier& m, const EnvironmentValues&) const {
        return {{"kind", "activitySystemActionForegroundColor"}, {"color", dumpOptionalColor(m.color)}};
    }

    // Elements never reach modifier(): dumpModifier is only called for modifier nodes.
    template <class Element>
    json modifier(const Element&, const EnvironmentValues&) const {
        // Counterpart of the catch-all in element(), needed so that the visit compiles for element
        // types. A modifier type added without an overload would be written as "unknown", and a
        // view it carries would be left out of the dump.
        return {{"kind", "unknown"}};
    }

    const ViewDumpOptions& m_options;
};

}  // namespace

// The root environment is copied on the way into dump(), so the caller's options are left
// unchanged and can serve for several dumps.
nlohmann::json dumpView(const View& view, const ViewDumpOptions& options) {
    return Dumper(options).dump(view, options.environment);
}

// JSON has no numbers for NaN and infinity, and the library would print them as null, which
// already stands for an unset value here. They are written as strings for that reason, and the
// tests come before any rounding.
nlohmann::json dumpNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
    // Beyond 1e15 there are no decimals left to round, and scaling could overflow.
    if (std::fabs(value) >= 1e15) return value;
    // Scales, rounds and scales back: 1.23456789 becomes 1234567.89, then 1234568, then 1.234568.
    const double rounded = std::round(value * 1e6) / 1e6;
    // Whole results are stored as integers so that they print as 170 and not 170.0. The cast
    // cannot overflow, because the check above keeps the magnitude around 1e15 at most. It also
    // removes a negative zero: -0.0000001 rounds to -0.0 and is written as 0.
    if (rounded == std::trunc(rounded)) return static_cast<std::int64_t>(rounded);
    return rounded;
}

// The channels are reduced to 8 bits while the opacity keeps up to six decimals, so two colours
// that differ by less than one 8-bit step can come out equal.
nlohmann::json dumpColor(const Color& color) {
    return {{"red", color.red8()},
            {"green", color.green8()},
            {"blue", color.blue8()},
            {"opacity", dumpNumber(color.alpha())}};
}

nlohmann::json dumpOptionalColor(const std::optional<Color>& color) {
    return color ? dumpColor(*color) : json(nullptr);
}

// Writes only the values that the kind uses: a corner size, as a width and height pair, for
// rounded rectangles, and a corner style for those and for capsules. A kind that matches no case
// is written as a rectangle.
nlohmann::json dumpShape(const Shape& shape) {
    switch (shape.kind) {
        case Shape::Kind::rectangle:
            return {{"type", "rectangle"}};
        case Shape::Kind::roundedRectangle:
            return {{"type", "roundedRectangle"},
                    {"cornerSize", {dumpNumber(shape.cornerSize.width), dumpNumber(shape.cornerSize.height)}},
                    {"style", cornerStyleName(shape.style)}};
        case Shape::Kind::circle:
            return {{"type", "circle"}};
        case Shape::Kind::capsule:
            return {{"type", "capsule"}, {"style", cornerStyleName(shape.style)}};
    }
    return {{"type", "rectangle"}};
}

// Uses the same converters as the modifier overloads, so a font or a style has the same form
// whether it is read from a modifier or from the environment.
nlohmann::json dumpEnvironment(const EnvironmentValues& environment) {
    return {{"font", dumpFont(environment.font)},
            {"foregroundStyle", dumpOptionalColor(environment.foregroundStyle)},
            {"tint", dumpOptionalColor(environment.tint)},
            {"lineLimit", environment.lineLimit ? json(*environment.lineLimit) : json(nullptr)},
            {"multilineTextAlignment", textAlignmentName(environment.multilineTextAlignment)},
            {"buttonStyle", buttonStyleName(environment.buttonStyle)},
            {"progressViewStyle", progressStyleName(environment.progressViewStyle)},
            {"widgetFamily", widgetFamilyName(environment.widgetFamily)}};
}

std::string_view alignmentName(Alignment alignment) {
    // Rows are vertical positions and columns horizontal ones, both indexed by enumerator value.
    // The table therefore depends on top, center, bottom and leading, center, trailing being
    // numbered 0, 1, 2 in that order; top with trailing reads row 0, column 2 and gives
    // "topTrailing".
    static constexpr std::string_view names[3][3] = {
        // leading, center, trailing
        {"topLeading", "top", "topTrailing"},
        {"leading", "center", "trailing"},
        {"bottomLeading", "bottom", "bottomTrailing"},
    };
    const auto row = static_cast<std::size_t>(alignment.vertical);
    const auto column = static_cast<std::size_t>(alignment.horizontal);
    // Keeps the look-up within the table. A negative enumerator value turns into a very large
    // index in the unsigned cast, so this one test covers it too.
    if (row > 2 || column > 2) return "center";
    return names[row][column];
}

namespace {
// A single table serves both directions, so each name written by widgetFamilyName is read back by
// widgetFamilyNamed as the same family.
constexpr std::pair<WidgetFamily, std::string_view> familyNames[] = {
    {WidgetFamily::systemSmall, "systemSmall"},
    {WidgetFamily::systemMedium, "systemMedium"},
    {WidgetFamily::systemLarge, "systemLarge"},
    {WidgetFamily::systemExtraLarge, "systemExtraLarge"},
    {WidgetFamily::accessoryCircular, "accessoryCircular"},
    {WidgetFamily::accessoryRectangular, "accessoryRectangular"},
    {WidgetFamily::accessoryInline, "accessoryInline"},
};
}  // namespace

// A family that has no entry in the table comes back as "systemSmall", so a new family needs an
// entry to be told apart in a dump.
std::string_view widgetFamilyName(WidgetFamily family) {
    for (const auto& [value, name] : familyNames)
        if (value == family) return name;
    return "systemSmall";
}

// Compares the whole name with its case, so "systemsmall" gives no result. An unknown name yields
// an empty optional and not a fallback family, which leaves the decision to the caller.
std::optional<WidgetFamily> widgetFamilyNamed(std::string_view name) {
    for (const auto& [value, text] : familyNames)
        if (text == name) return value;
    return std::nullopt;
}
