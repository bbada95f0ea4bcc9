#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ButtonIntent.h"
#include "platform/ui/Color.h"
#include "platform/ui/Environment.h"
#include "platform/ui/Font.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class UIImage;
class View;
struct ViewNode;

// ---------------------------------------------------------------------------
// Shapes. A shape is a value; it becomes a view when filled (or when used as a
// view, filled with the foreground style), and a hit area or a clip as it is.

enum class RoundedCornerStyle { circular, continuous };

struct FillStyle {
    bool eoFill = false;
    bool antialiased = true;
    bool operator==(const FillStyle&) const = default;
};

struct Shape {
    enum class Kind { rectangle, roundedRectangle, circle, capsule };
    Kind kind = Kind::rectangle;
    Size cornerSize{};                                        // roundedRectangle only
    RoundedCornerStyle style = RoundedCornerStyle::circular;  // roundedRectangle and capsule

    // The shape filled with a colour, as a view that takes the space offered.
    View fill(Color color, FillStyle fillStyle = {}) const;
    bool operator==(const Shape&) const = default;
};

inline Shape Rectangle() {
    return Shape{Shape::Kind::rectangle, {}, RoundedCornerStyle::circular};
}
inline Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style = RoundedCornerStyle::circular) {
    return Shape{Shape::Kind::roundedRectangle, {cornerRadius, cornerRadius}, style};
}
inline Shape RoundedRectangle(Size cornerSize, RoundedCornerStyle style = RoundedCornerStyle::circular) {
    return Shape{Shape::Kind::roundedRectangle, cornerSize, style};
}
inline Shape Circle() {
    return Shape{Shape::Kind::circle, {}, RoundedCornerStyle::circular};
}
inline Shape Capsule(RoundedCornerStyle style = RoundedCornerStyle::circular) {
    return Shape{Shape::Kind::capsule, {}, style};
}

// ---------------------------------------------------------------------------
// Arguments of elements and modifiers, named like the labels they stand for.

struct GeometryProxy {
    Size size;
};

enum class ContentMode { fit, fill };
enum class ResizingMode { tile, stretch };
enum class ContainerBackgroundPlacement { widget };

// A text looked up in the string table by its key. Arguments fill the key's
// placeholders (%@) in order: the key "-%@" with "12:34" reads -12:34.
struct LocalizedStringKey {
    std::string key;
    std::vector<std::string> arguments{};
    bool operator==(const LocalizedStringKey&) const = default;
};

struct StackOptions {
    std::optional<double> spacing{};
};
struct VStackOptions {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing{};
};
struct HStackOptions {
    VerticalAlignment alignment = VerticalAlignment::center;
    std::optional<double> spacing{};
};

// Text(timerInterval:pauseTime:countsDown:showsHours:)
struct TimerTextOptions {
    DateInterval timerInterval{};
    std::optional<Date> pauseTime{};
    bool countsDown = true;
    bool showsHours = true;
};
// ProgressView(value:total:)
struct ProgressValue {
    double value = 0;
    double total = 1;
};
// ProgressView(timerInterval:countsDown:)
struct ProgressTimer {
    DateInterval timerInterval{};
    bool countsDown = true;
};

// frame(width:height:alignment:)
struct FrameSize {
    std::optional<double> width{};
    std::optional<double> height{};
    Alignment alignment = Alignment::center;
};
// frame(minWidth:idealWidth:maxWidth:minHeight:idealHeight:maxHeight:alignment:)
struct FlexibleFrame {
    std::optional<double> minWidth{};
    std::optional<double> idealWidth{};
    std::optional<double> maxWidth{};
    std::optional<double> minHeight{};
    std::optional<double> idealHeight{};
    std::optional<double> maxHeight{};
    Alignment alignment = Alignment::center;
};

// ---------------------------------------------------------------------------
// The payload of a node. Elements hold their children in ViewNode::children;
// a modifier wraps exactly one child, its subject, at children[0].

struct EmptyElement {};
struct StackElement {
    enum class Axis { vertical, horizontal, depth };
    Axis axis = Axis::vertical;
    Alignment alignment{};  // VStack reads .horizontal, HStack .vertical, ZStack both
    std::optional<double> spacing{};
};
struct GroupElement {};
struct SpacerElement {
    std::optional<double> minLength{};
};
struct TextElement {
    enum class Kind { verbatim, localized, timer };
    Kind kind = Kind::verbatim;
    std::string string{};  // the verbatim text, or the localized key
    std::string comment{};
    std::vector<std::string> arguments{};
    TimerTextOptions timer{};
};
struct ImageElement {
    std::string systemName{};  // a symbol image when not empty
    std::shared_ptr<const UIImage> uiImage{};
    bool resizable = false;
    EdgeInsets capInsets{};
    ResizingMode resizingMode = ResizingMode::stretch;
};
struct ShapeElement {
    Shape shape{};
    std::optional<Color> fill{};  // none: the foreground style
    FillStyle fillStyle{};
};
struct ColorElement {
    Color color{};
};
struct GeometryReaderElement {
    std::function<View(const GeometryProxy&)> content;
};
// Builds its content from the environment where it is laid out; the root widget
// view reads its family this way.
struct EnvironmentReaderElement {
    std::function<View(const EnvironmentValues&)> content;
};
struct ProgressViewElement {
    enum class Kind { value, timer };
    Kind kind = Kind::value;
    ProgressValue value{};
    ProgressTimer timer{};
};
struct ButtonElement {
    std::shared_ptr<const ButtonIntent> intent;  // children[0] is the label
};

struct FontModifier {
    Font font;
};
struct ForegroundStyleModifier {
    Color color;
};
struct LineLimitModifier {
    std::optional<int> lineLimit;
};
struct MultilineTextAlignmentModifier {
    TextAlignment alignment;
};
struct TintModifier {
    Color color;
};
struct ProgressViewStyleModifier {
    ProgressViewStyle style;
};
struct ButtonStyleModifier {
    ButtonStyle style;
};
struct WidgetFamilyModifier {
    WidgetFamily family;
};
struct FrameModifier {
    FrameSize frame;
};
struct FlexFrameModifier {
    FlexibleFrame frame;
};
struct PaddingModifier {
    EdgeInsets insets;
};
struct BackgroundModifier;
struct OverlayModifier;
struct ContainerBackgroundModifier;
struct ContentShapeModifier {
    Shape shape;
};
struct AspectRatioModifier {
    std::optional<double> ratio;
    ContentMode contentMode;
};
struct ClipShapeModifier {
    Shape shape;
    FillStyle fillStyle;
};
struct WidgetURLModifier {
    URL url;
};
struct ActivityBackgroundTintModifier {
    std::optional<Color> color;
};
struct ActivitySystemActionForegroundColorModifier {
    std::optional<Color> color;
};

// ---------------------------------------------------------------------------

// An immutable view description: a shared node, cheap to copy. Every modifier
// returns a new view that wraps this one, so the tree keeps the order in which
// modifiers were applied.
class View {
public:
    View();                    // an empty view: takes no space, draws nothing
    View(const Shape& shape);  // NOLINT: a shape used as a view is filled with the foreground style
    View(const Color& color);  // NOLINT: a colour used as a view fills the space offered
    explicit View(std::shared_ptr<const ViewNode> node) : m_node(std::move(node)) {}

    const ViewNode& node() const { return *m_node; }
    const std::shared_ptr<const ViewNode>& nodePointer() const { return m_node; }

    // Environment
    View font(Font font) const;
    View foregroundStyle(Color color) const;
    View lineLimit(std::optional<int> lines) const;
    View multilineTextAlignment(TextAlignment alignment) const;
    View tint(Color color) const;
    View progressViewStyle(ProgressViewStyle style) const;
    View buttonStyle(ButtonStyle style) const;
    View widgetFamily(WidgetFamily family) const;  // environment(\.widgetFamily, family)

    // Layout
    View frame(FrameSize frame) const;
    View frame(FlexibleFrame frame) const;
    View padding(double length = 16) const;  // all edges
    View padding(Edge::Set edges, double length) const;
    View padding(EdgeInsets insets) const;
    View background(View content, Alignment alignment = Alignment::center) const;
    View overlay(View content, Alignment alignment = Alignment::center) const;
    View contentShape(Shape shape) const;
    View aspectRatio(std::optional<double> ratio, ContentMode contentMode) const;
    View aspectRatio(ContentMode contentMode) const;  // aspectRatio(contentMode:): the content's own ratio
    View clipShape(Shape shape, FillStyle fillStyle = {}) const;

    // Images only: resizable(capInsets:resizingMode:). On any other view it changes nothing.
    View resizable(EdgeInsets capInsets = {}, ResizingMode resizingMode = ResizingMode::stretch) const;

    // Preferences the host reads from the tree.
    View widgetURL(URL url) const;
    View containerBackground(ContainerBackgroundPlacement placement, Alignment alignment, View content) const;
    View activityBackgroundTint(std::optional<Color> color) const;
    View activitySystemActionForegroundColor(std::optional<Color> color) const;

private:
    std::shared_ptr<const ViewNode> m_node;
};

struct BackgroundModifier {
    View content;
    Alignment alignment;
};
struct OverlayModifier {
    View content;
    Alignment alignment;
};
struct ContainerBackgroundModifier {
    ContainerBackgroundPlacement placement;
    Alignment alignment;
    View content;
};

using ViewContent = std::variant<
    // elements
    EmptyElement, StackElement, GroupElement, SpacerElement, TextElement, ImageElement, ShapeElement,
    ColorElement, GeometryReaderElement, EnvironmentReaderElement, ProgressViewElement, ButtonElement,
    // modifiers
    FontModifier, ForegroundStyleModifier, LineLimitModifier, MultilineTextAlignmentModifier, TintModifier,
    ProgressViewStyleModifier, ButtonStyleModifier, WidgetFamilyModifier, FrameModifier, FlexFrameModifier,
    PaddingModifier, BackgroundModifier, OverlayModifier, ContentShapeModifier, AspectRatioModifier,
    ClipShapeModifier, WidgetURLModifier, ContainerBackgroundModifier, ActivityBackgroundTintModifier,
    ActivitySystemActionForegroundColorModifier>;

struct ViewNode {
    ViewContent content;
    std::vector<View> children;

    bool isModifier() const;  // modifiers wrap one subject; elements stand on their own
    const View& subject() const { return children.front(); }  // modifiers only
};

// ---------------------------------------------------------------------------
// Children lists. An absent optional child is dropped: it takes no space and gets
// no spacing around it.

using OptionalView = std::optional<View>;

class ViewList {
public:
    ViewList() = default;
    ViewList(std::initializer_list<OptionalView> children);
    ViewList(std::vector<View> children) : m_views(std::move(children)) {}  // NOLINT
    void append(OptionalView child);
    void append(const ViewList& children);
    const std::vector<View>& views() const { return m_views; }

private:
    std::vector<View> m_views;
};

// `when(state.hasProgress, [&] { return progressBar(); })`: the view, or nothing.
template <class Make>
OptionalView when(bool condition, Make&& make) {
    if (condition) return View(make());
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Elements

View VStack(VStackOptions options, ViewList children);
View VStack(ViewList children);
View HStack(HStackOptions options, ViewList children);
View HStack(ViewList children);
View ZStack(Alignment alignment, ViewList children);
View ZStack(ViewList children);
View Group(ViewList children);
View Spacer(std::optional<double> minLength = std::nullopt);
View EmptyView();

View Text(std::string verbatim);                              // a plain string, shown as it is
View Text(LocalizedStringKey key, std::string comment = {});  // looked up in the string table
View Text(TimerTextOptions timer);                            // a timer text, evaluated at render time

struct Image {
    static View systemName(std::string name);
    static View uiImage(std::shared_ptr<const UIImage> image);
};

View ProgressView(ProgressValue value);
View ProgressView(ProgressTimer timer);

View GeometryReader(std::function<View(const GeometryProxy&)> content);
View EnvironmentReader(std::function<View(const EnvironmentValues&)> content);

View Button(std::shared_ptr<const ButtonIntent> intent, View label);
template <class Intent>
View Button(Intent intent, View label) {
    return Button(std::shared_ptr<const ButtonIntent>(std::make_shared<Intent>(std::move(intent))),
                  std::move(label));
}
