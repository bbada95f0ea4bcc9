/*
 * Builds the immutable tree that describes a user interface; nothing is measured or drawn here.
 * Factory functions make element nodes that carry a payload and their children, while modifier
 * methods put a new node around the existing one and leave it untouched. Because nodes are const
 * and held by shared pointer, subtrees can be reused in several trees without copying them. Both
 * paths end in two small helpers, element and wrap, and the order of the payload variant is what
 * later tells the two sorts of node apart.
 */
#include "platform/ui/View.h"

#include <type_traits>

namespace {

// One node is shared by every empty view: it holds nothing, so there is nothing to copy.
const std::shared_ptr<const ViewNode>& emptyNode() {
    // Created on first use, so a default view built during static initialisation elsewhere still
    // finds a valid node.
    static const auto node = std::make_shared<const ViewNode>(ViewNode{EmptyElement{}, {}});
    return node;
}

// Makes a node that stands on its own; leaf elements leave the children empty.
View element(ViewContent content, std::vector<View> children = {}) {
    return View(std::make_shared<const ViewNode>(ViewNode{std::move(content), std::move(children)}));
}

// Keeps the rule that a modifier has exactly one child. Copying the subject copies its pointer,
// not its subtree. The last modifier applied is outermost: font(a) followed by font(b) gives b
// around a around the view, so a is nearer to the content and wins.
template <class Modifier>
View wrap(const View& subject, Modifier modifier) {
    return View(std::make_shared<const ViewNode>(ViewNode{std::move(modifier), {subject}}));
}

// The payload variant lists every element before the first modifier, so a node is a
// modifier exactly when its alternative comes at or after FontModifier.
template <class T, class Variant>
struct AlternativeIndex;
// Finds the position of T in the variant at compile time. The fold over && stops at the first
// match, and each type before it adds one: for SpacerElement, three types come first, so the value
// is 3. A type that is not in the list would yield the number of alternatives.
template <class T, class... Alternatives>
struct AlternativeIndex<T, std::variant<Alternatives...>> {
    static constexpr std::size_t value = [] {
        std::size_t index = 0;
        (void)((std::is_same_v<T, Alternatives> ? false : (++index, true)) && ...);
        return index;
    }();
};
constexpr std::size_t firstModifierIndex = AlternativeIndex<FontModifier, ViewContent>::value;
// Fails the build if a type is put between the last element and the first modifier. Whoever moves
// that boundary must update both names here, or isModifier() would sort nodes wrongly.
static_assert(AlternativeIndex<ButtonElement, ViewContent>::value + 1 == firstModifierIndex);

View stack(StackElement::Axis axis, Alignment alignment, std::optional<double> spacing,
           const ViewList& children) {
    return element(StackElement{axis, alignment, spacing}, children.views());
}

}  // namespace

// ---------------------------------------------------------------------------
// Shapes

View Shape::fill(Color color, FillStyle fillStyle) const {
    // The colour is fixed in the element here, whereas a shape converted straight to a view stores
    // none and takes the foreground style.
    return element(ShapeElement{*this, color, fillStyle});
}

// ---------------------------------------------------------------------------
// View

View::View() : m_node(emptyNode()) {}
View::View(const Shape& shape) : View(element(ShapeElement{shape, std::nullopt, {}})) {}
View::View(const Color& color) : View(element(ColorElement{color})) {}

View View::font(Font font) const {
    return wrap(*this, FontModifier{font});
}
View View::foregroundStyle(Color color) const {
    return wrap(*this, ForegroundStyleModifier{color});
}
// Passing nullopt still adds a node, so the setting is recorded as "no limit" rather than left
// out.
View View::lineLimit(std::optional<int> lines) const {
    return wrap(*this, LineLimitModifier{lines});
}
View View::multilineTextAlignment(TextAlignment alignment) const {
    return wrap(*this, MultilineTextAlignmentModifier{alignment});
}
View View::tint(Color color) const {
    return wrap(*this, TintModifier{color});
}
View View::progressViewStyle(ProgressViewStyle style) const {
    return wrap(*this, ProgressViewStyleModifier{style});
}
View View::buttonStyle(ButtonStyle style) const {
    return wrap(*this, ButtonStyleModifier{style});
}
View View::widgetFamily(WidgetFamily family) const {
    return wrap(*this, WidgetFamilyModifier{family});
}

View View::frame(FrameSize frame) const {
    return wrap(*this, FrameModifier{frame});
}
View View::frame(FlexibleFrame frame) const {
    return wrap(*this, FlexFrameModifier{frame});
}
View View::padding(double length) const {
    return padding(EdgeInsets{length, length, length, length});
}
// Edges outside the set get 0. For Edge::horizontal and 8, the set is 10, so the tests with top
// (1) and bottom (4) give 0 and the insets are {0, 8, 0, 8}. The order must match the fields of
// EdgeInsets.
View View::padding(Edge::Set edges, double length) const {
    const auto on = [&](Edge::Set edge) { return (edges & edge) != 0 ? length : 0.0; };
    return padding(EdgeInsets{on(Edge::top), on(Edge::leading), on(Edge::bottom), on(Edge::trailing)});
}
View View::padding(EdgeInsets insets) const {
    return wrap(*this, PaddingModifier{insets});
}
// The background view lives in the modifier's payload, not in children, so code that walks
// children alone does not reach it. The same holds for overlay and containerBackground.
View View::background(View content, Alignment alignment) const {
    return wrap(*this, BackgroundModifier{std::move(content), alignment});
}
View View::overlay(View content, Alignment alignment) const {
    return wrap(*this, OverlayModifier{std::move(content), alignment});
}
View View::contentShape(Shape shape) const {
    return wrap(*this, ContentShapeModifier{shape});
}
View View::aspectRatio(std::optional<double> ratio, ContentMode contentMode) const {
    return wrap(*this, AspectRatioModifier{ratio, contentMode});
}
View View::aspectRatio(ContentMode contentMode) const {
    return aspectRatio(std::nullopt, contentMode);
}
View View::clipShape(Shape shape, FillStyle fillStyle) const {
    return wrap(*this, ClipShapeModifier{shape, fillStyle});
}

View View::resizable(EdgeInsets capInsets, ResizingMode resizingMode) const {
    // Looks at the outermost node alone, so this must be called before other modifiers: an image
    // that already has padding is a PaddingModifier node and comes back unchanged.
    const auto* image = std::get_if<ImageElement>(&m_node->content);
    if (image == nullptr) return *this;
    // Resizing is a property of the image itself, so the node is copied rather than wrapped.
    ImageElement copy = *image;
    copy.resizable = true;
    copy.capInsets = capInsets;
    copy.resizingMode = resizingMode;
    // The copy becomes a new node, so other views that share the original image keep their
    // settings.
    return element(std::move(copy), m_node->children);
}

View View::widgetURL(URL url) const {
    return wrap(*this, WidgetURLModifier{std::move(url)});
}
View View::containerBackground(ContainerBackgroundPlacement placement, Alignment alignment,
                               View content) const {
    return wrap(*this, ContainerBackgroundModifier{placement, alignment, std::move(content)});
}
View View::activityBackgroundTint(std::optional<Color> color) const {
    return wrap(*this, ActivityBackgroundTintModifier{color});
}
View View::activitySystemActionForegroundColor(std::optional<Color> color) const {
    return wrap(*this, ActivitySystemActionForegroundColorModifier{color});
}

// Check this before calling subject(), which takes the first child and is undefined on a node
// without children.
bool ViewNode::isModifier() const {
    return content.index() >= firstModifierIndex;
}

// ---------------------------------------------------------------------------
// Children lists

ViewList::ViewList(std::initializer_list<OptionalView> children) {
    for (const OptionalView& child : children) append(child);
}

void ViewList::append(OptionalView child) {
    // An absent child leaves no placeholder, so later children move up one index.
    if (child) m_views.push_back(std::move(*child));
}

void ViewList::append(const ViewList& children) {
    // The other list's views become direct siblings in this one, with no grouping node around
    // them.
    m_views.insert(m_views.end(), children.m_views.begin(), children.m_views.end());
}

// ---------------------------------------------------------------------------
// Elements

View VStack(VStackOptions options, ViewList children) {
    // A vertical stack has no use for a vertical alignment, so that half is filled with center;
    // HStack does the reverse.
    return stack(StackElement::Axis::vertical, Alignment{options.alignment, VerticalAlignment::center},
                 options.spacing, children);
}
View VStack(ViewList children) {
    return VStack(VStackOptions{}, std::move(children));
}
View HStack(HStackOptions options, ViewList children) {
    return stack(StackElement::Axis::horizontal, Alignment{HorizontalAlignment::center, options.alignment},
                 options.spacing, children);
}
View HStack(ViewList children) {
    return HStack(HStackOptions{}, std::move(children));
}
View ZStack(Alignment alignment, ViewList children) {
    // Layers lie on top of one another, so there is no spacing to set.
    return stack(StackElement::Axis::depth, alignment, std::nullopt, children);
}
View ZStack(ViewList children) {
    return ZStack(Alignment::center, std::move(children));
}
View Group(ViewList children) {
    return element(GroupElement{}, children.views());
}
View Spacer(std::optional<double> minLength) {
    return element(SpacerElement{minLength});
}
View EmptyView() {
    return View();
}

View Text(std::string verbatim) {
    TextElement text;
    text.kind = TextElement::Kind::verbatim;
    text.string = std::move(verbatim);
    return element(std::move(text));
}

// No lookup happens here: the key and its arguments are stored apart, so the placeholders are
// still unfilled in the node.
View Text(LocalizedStringKey key, std::string comment) {
    TextElement text;
    text.kind = TextElement::Kind::localized;
    text.string = std::move(key.key);
    text.comment = std::move(comment);
    text.arguments = std::move(key.arguments);
    return element(std::move(text));
}

View Text(TimerTextOptions timer) {
    TextElement text;
    text.kind = TextElement::Kind::timer;
    text.timer = timer;
    return element(std::move(text));
}

View Image::systemName(std::string name) {
    ImageElement image;
    image.systemName = std::move(name);
    return element(std::move(image));
}

// Leaves systemName empty, which is how a reader of the node tells a bitmap from a symbol image.
View Image::uiImage(std::shared_ptr<const UIImage> image) {
    ImageElement element_;
    element_.uiImage = std::move(image);
    return element(std::move(element_));
}

// Value and total are stored as given, without dividing or clamping, so a reader must cope with a
// total of 0 or a value above it.
View ProgressView(ProgressValue value) {
    return element(ProgressViewElement{ProgressViewElement::Kind::value, value, {}});
}
View ProgressView(ProgressTimer timer) {
    return element(ProgressViewElement{ProgressViewElement::Kind::timer, {}, timer});
}

// The callback is stored, not run, because the size is not known yet. Anything it captures by
// reference must outlive the tree; the same goes for EnvironmentReader.
View GeometryReader(std::function<View(const GeometryProxy&)> content) {
    return element(GeometryReaderElement{std::move(content)});
}
View EnvironmentReader(std::function<View(const EnvironmentValues&)> content) {
    return element(EnvironmentReaderElement{std::move(content)});
}

// The label is a child like a modifier's subject, yet the node counts as an element because
// ButtonElement comes before FontModifier in the variant.
View Button(std::shared_ptr<const ButtonIntent> intent, View label) {
    return element(ButtonElement{std::move(intent)}, {std::move(label)});
}
