/*
 * Works out the size and position of the items in a tree. size answers what an item takes for a
 * proposal, and place then builds the LayoutNode with its final frame. Both split on the view's
 * content, and a modifier must offer its child the same proposal in both, or the box would not fit
 * what it holds. Stacks pass through arrangement, placeMembers and assemble. Sizes, arrangements
 * and text measurements are cached in the items, so an item's text, environment and members must
 * not change once it has been asked.
 */
#include "platform/layout/LayoutEngine.h"

#include "platform/layout/SymbolMetrics.h"
#include "platform/uikit/UIImage.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// Shapes, colours, geometry readers and bars take what they are offered; asked for
// their ideal size, they take this much.
constexpr double idealFillLength = 10;
// A linear progress view is a thin bar across the width it is offered.
constexpr double linearProgressHeight = 4;
// A circular progress view is a ring of this size unless a frame sets one.
constexpr double circularProgressLength = 20;

// Text heights are sums of line heights; this keeps a proposal that holds two
// lines exactly from losing one to rounding.
constexpr double epsilon = 1e-9;

// The share of the free space that goes before the child: centring 40 in 100 leaves 60 free and
// puts 30 in front.
double factor(HorizontalAlignment alignment) {
    return alignment == HorizontalAlignment::leading  ? 0.0
           : alignment == HorizontalAlignment::center ? 0.5
                                                      : 1.0;
}
double factor(VerticalAlignment alignment) {
    return alignment == VerticalAlignment::top ? 0.0 : alignment == VerticalAlignment::center ? 0.5 : 1.0;
}

// A length a frame may take: never negative, never infinite or NaN in a placed box.
double placeable(double length, std::optional<double> proposed) {
    if (std::isfinite(length)) return std::max(0.0, length);
    if (proposed && std::isfinite(*proposed)) return std::max(0.0, *proposed);
    return 0;
}

// Unspecified and infinite lengths pass through unchanged. size and place both start here, so they
// look up the caches with the same key; a NaN never equals itself and could not be found again.
ProposedViewSize sanitized(ProposedViewSize proposal) {
    for (std::optional<double>* length : {&proposal.width, &proposal.height})
        if (*length && !(**length > 0)) *length = 0.0;  // NaN and negative lengths become 0
    return proposal;
}

// An unspecified length stays unspecified, so a question for the ideal size reaches the child
// through the padding. Insets larger than the offer leave 0, not a negative length.
std::optional<double> inset(std::optional<double> length, double insets) {
    if (!length) return std::nullopt;
    return std::max(0.0, *length - insets);
}

// One axis of a flexible frame: the length it proposes to its child ...
std::optional<double> flexProposal(std::optional<double> proposed, std::optional<double> min,
                                   std::optional<double> ideal, std::optional<double> max) {
    // With bounds 50 and 200, an offer of 300 becomes 200 and one of 20 becomes 50. The ideal
    // length stands in only when nothing is offered; with neither, the child is asked for its own
    // ideal size and the bounds wait for flexResult. The upper bound is applied last, so it wins
    // if the two cross.
    std::optional<double> length = proposed ? proposed : ideal;
    if (length && min && *min > *length) length = min;
    if (length && max && *max < *length) length = max;
    return length;
}

// ... and the length it takes, from its child's answer: within its bounds, and with
// an upper bound at least what was proposed (an infinite one takes all offered length).
double flexResult(double child, std::optional<double> proposed, std::optional<double> min,
                  std::optional<double> max) {
    // The proposed length is the one flexProposal already brought within the bounds. Without any
    // bound the child's answer stands.
    double result = child;
    // A lower bound also lets the frame shrink to the offer: a child of 120 offered 80 with a
    // minimum of 50 gives 80.
    if (min) result = std::max(*min, proposed ? std::min(result, *proposed) : result);
    // An upper bound lets the frame grow to the offer: a child of 30 offered 80 with a maximum of
    // 200 gives 80.
    if (max) result = std::min(*max, proposed ? std::max(result, *proposed) : result);
    return result;
}

}  // namespace

// A child larger than its container gets a negative offset and sticks out: 30 centred in 20 starts
// at -5.
Point aligned(Point origin, Size container, Size child, Alignment alignment) {
    return {origin.x + (container.width - child.width) * factor(alignment.horizontal),
            origin.y + (container.height - child.height) * factor(alignment.vertical)};
}

// Passes on the engine's instant, so timer texts built here agree with those that place builds
// later inside geometry readers.
std::unique_ptr<LayoutItem> LayoutEngine::build(const View& view,
                                                const EnvironmentValues& environment) const {
    return buildLayoutItem(view, environment, LayoutItemContext{}, m_instant);
}

Size LayoutEngine::size(LayoutItem& item, const ProposedViewSize& rawProposal) {
    const ProposedViewSize proposal = sanitized(rawProposal);
    // Parents may ask the same child again while sizing and once more while placing; the stored
    // answer keeps that from working through the whole subtree each time.
    for (const LayoutItem::SizeEntry& entry : item.sizes)
        if (entry.proposal == proposal) return entry.size;
    const Size result = computeSize(item, proposal);
    item.sizes.push_back({proposal, result});
    return result;
}

// Does the work behind size and caches nothing for the item itself. Children are asked through
// size, so their answers are kept.
Size LayoutEngine::computeSize(LayoutItem& item, const ProposedViewSize& proposal) {
    // The subject is the first child, as buildLayoutItem puts it there; an item without children
    // counts as zero size.
    const auto subject = [&](const ProposedViewSize& childProposal) {
        return item.children.empty() ? Size{} : size(*item.children.front(), childProposal);
    };
    return std::visit(
        [&](const auto& content) -> Size {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, EmptyElement>) {
                return {};
            } else if constexpr (std::is_same_v<T, StackElement> || std::is_same_v<T, GroupElement>) {
                // A group gets here only when it is laid out as one box, for example under
                // padding. Inside a stack its children are members of that stack instead.
                return arrangement(item, proposal).size;
            } else if constexpr (std::is_same_v<T, SpacerElement>) {
                // A spacer takes length along its stack's axis only, and nothing elsewhere.
                if (!item.stackAxis) return {};
                // With a minimum of 8, an offer of 100 gives 100, and an offer of 3 or none gives
                // 8.
                const double minLength = content.minLength.value_or(defaultSpacing);
                const std::optional<double> offered = along(proposal, *item.stackAxis);
                return sizeOnAxis(*item.stackAxis, offered ? std::max(minLength, *offered) : minLength, 0);
            } else if constexpr (std::is_same_v<T, TextElement>) {
                return measureText(item, proposal).size;
            } else if constexpr (std::is_same_v<T, ImageElement>) {
                Size natural;
                if (!content.systemName.empty()) {
                    // An unknown symbol name takes no room, even if the image is resizable.
                    const std::optional<SymbolMetrics> metrics = SymbolMetrics::named(content.systemName);
                    if (!metrics) return {};
                    natural = metrics->size(item.environment.font);
                } else if (content.uiImage) {
                    // One pixel of the artwork is drawn as one point until it is made resizable.
                    natural = {static_cast<double>(content.uiImage->pixelWidth()),
                               static_cast<double>(content.uiImage->pixelHeight())};
                } else {
                    return {};
                }
                // An image that is not resizable ignores the proposal and may overflow. A
                // resizable one of 40 by 20, offered a width of 100 and no height, takes 100 by
                // 20.
                return content.resizable ? proposal.replacingUnspecified(natural) : natural;
            } else if constexpr (std::is_same_v<T, ShapeElement> || std::is_same_v<T, ColorElement> ||
                                 std::is_same_v<T, GeometryReaderElement>) {
                return proposal.replacingUnspecified({idealFillLength, idealFillLength});
            } else if constexpr (std::is_same_v<T, ProgressViewElement>) {
                if (item.environment.progressViewStyle == ProgressViewStyle::circular) {
                    // A ring stays round: the smaller side of a fixed offer, else its own size.
                    const bool fixed = proposal.width && proposal.height && std::isfinite(*proposal.width) &&
                                       std::isfinite(*proposal.height);
                    // An offer of 60 by 30 gives 30. With only one finite side the ring can shrink
                    // but not grow: a width of 12 gives 12, a width of 50 gives 20.
                    double length =
                        fixed ? std::min(*proposal.width, *proposal.height) : circularProgressLength;
                    for (const std::optional<double>& offered : {proposal.width, proposal.height})
                        if (!fixed && offered && std::isfinite(*offered)) length = std::min(length, *offered);
                    return {length, length};
                }
                // The offered height is ignored, so the bar stays thin in a tall box.
                return {proposal.width.value_or(idealFillLength), linearProgressHeight};
            } else if constexpr (std::is_same_v<T, FrameModifier>) {
                const FrameSize& frame = content.frame;
                // A fixed length replaces the offer on its axis, and the other axis passes
                // through.
                const Size child = subject({frame.width ? frame.width : proposal.width,
                                            frame.height ? frame.height : proposal.height});
                // The fixed length is the answer whatever the child took, so a child of 120 in a
                // frame of 100 overflows. An axis that is not fixed follows the child.
                return {frame.width ? std::max(0.0, *frame.width) : child.width,
                        frame.height ? std::max(0.0, *frame.height) : child.height};
            } else if constexpr (std::is_same_v<T, FlexFrameModifier>) {
                const FlexibleFrame& f = content.frame;
                const std::optional<double> width =
                    flexProposal(proposal.width, f.minWidth, f.idealWidth, f.maxWidth);
                const std::optional<double> height =
                    flexProposal(proposal.height, f.minHeight, f.idealHeight, f.maxHeight);
                const Size child = subject({width, height});
                // Gets the bounded lengths, not the raw proposal: offered 300 with a maximum of
                // 200, both child and frame work with 200.
                return {flexResult(child.width, width, f.minWidth, f.maxWidth),
                        flexResult(child.height, height, f.minHeight, f.maxHeight)};
            } else if constexpr (std::is_same_v<T, PaddingModifier>) {
                // Offered 100 with 16 on both sides, the child is asked for 68; if it takes 40,
                // the padded box is 72.
                const EdgeInsets& e = content.insets;
                const Size child = subject({inset(proposal.width, e.leading + e.trailing),
                                            inset(proposal.height, e.top + e.bottom)});
                return {std::max(0.0, child.width + e.leading + e.trailing),
                        std::max(0.0, child.height + e.top + e.bottom)};
            } else if constexpr (std::is_same_v<T, AspectRatioModifier>) {
                // The box is what the subject answers, which need not have the ratio if the
                // subject ignores its offer.
                return subject(aspectRatioProposal(item, content, proposal));
            } else {
                // Buttons are their label, readers their content; every other modifier
                // (backgrounds and overlays included) takes its subject's size.
                return subject(proposal);
            }
        },
        item.view.node().content);
}

// Finds the size of a stack or group along with the proposal and size of each member, in the order
// of item.members. An axis means members in a row; without one they are layered.
StackArrangement LayoutEngine::arrangement(LayoutItem& item, const ProposedViewSize& proposal) {
    for (const LayoutItem::ArrangementEntry& entry : item.arrangements)
        if (entry.proposal == proposal) return entry.arrangement;
    StackArrangement result;
    const std::size_t count = item.members.size();
    if (item.axis) {
        // Runs parallel to item.members; only entries for members that are spacers themselves get
        // a minimum length.
        std::vector<StackMember> members(count);
        for (std::size_t i = 0; i < count; ++i) {
            const LayoutItem& member = *item.members[i];
            if (const auto* spacer = std::get_if<SpacerElement>(&member.view.node().content))
                members[i].spacerMinLength = spacer->minLength.value_or(defaultSpacing);
        }
        // Members are measured through size, so whatever arrangeStack tries stays cached for
        // placement.
        result =
            arrangeStack(*item.axis, proposal, item.spacing, members,
                         [&](std::size_t i, const ProposedViewSize& p) { return size(*item.members[i], p); });
    } else {
        // Layers are all offered the same size; the stack covers the largest.
        for (LayoutItem* member : item.members) {
            const Size layer = size(*member, proposal);
            result.proposals.push_back(proposal);
            result.sizes.push_back(layer);
            // The largest width and height may come from different layers: 50 by 10 and 20 by 40
            // give 50 by 40.
            result.size = {std::max(result.size.width, layer.width),
                           std::max(result.size.height, layer.height)};
        }
    }
    // placeMembers asks again with the same proposal and so gets exactly the sizes the stack was
    // measured with.
    item.arrangements.push_back({proposal, result});
    return result;
}

// The reference points into item.measurements and holds only until the next measurement is added,
// so callers must copy before they ask again.
const MeasuredText& LayoutEngine::measured(LayoutItem& item, double maxWidth, std::optional<int> lineLimit) {
    // Width and line limit are enough as a key, since text, font and alignment are fixed for the
    // item. Infinity compares equal to itself, so unlimited widths are found too.
    for (const LayoutItem::TextEntry& entry : item.measurements)
        if (entry.maxWidth == maxWidth && entry.lineLimit == lineLimit) return entry.measured;
    TextMeasureRequest request;
    request.text = item.text;
    request.font = item.environment.font;
    request.lineLimit = lineLimit;
    request.alignment = item.environment.multilineTextAlignment;
    request.maxWidth = maxWidth;
    item.measurements.push_back({maxWidth, lineLimit, m_measurer.measure(request)});
    return item.measurements.back().measured;
}

MeasuredText LayoutEngine::measureText(LayoutItem& item, const ProposedViewSize& proposal) {
    const double maxWidth = proposal.width ? *proposal.width : infinity;
    // Taken as a copy, because the second call to measured below may move the stored entries.
    MeasuredText text = measured(item, maxWidth, item.environment.lineLimit);
    // A text offered less height than its lines need shows as many whole lines as
    // fit, at least one, and ends the last in "…".
    if (proposal.height && std::isfinite(*proposal.height) && text.lines.size() > 1 &&
        text.size.height > *proposal.height + epsilon) {
        // Three lines of 60 in all are 20 each. An offer of 45 fits two, so the text is measured
        // again with a limit of two; an offer of 10 still shows one.
        const double lineHeight = text.size.height / static_cast<double>(text.lines.size());
        const int fitting =
            std::max(1, static_cast<int>(std::floor((*proposal.height + epsilon) / lineHeight)));
        if (static_cast<std::size_t>(fitting) < text.lines.size()) text = measured(item, maxWidth, fitting);
    }
    return text;
}

ProposedViewSize LayoutEngine::aspectRatioProposal(LayoutItem& item, const AspectRatioModifier& modifier,
                                                   const ProposedViewSize& proposal) {
    // Zero stands for no usable ratio, which the check below turns into an unchanged proposal.
    double ratio = 0;
    if (modifier.ratio) {
        ratio = *modifier.ratio;
    } else if (!item.children.empty()) {
        // Without a given ratio the subject's ideal size sets it: 40 by 20 gives 2. A height of
        // zero must not be divided by.
        const Size ideal = size(*item.children.front(), ProposedViewSize::unspecified());
        ratio = ideal.height > 0 ? ideal.width / ideal.height : 0;
    }
    // Without a usable ratio the modifier steps aside.
    if (!(ratio > 0) || !std::isfinite(ratio)) return proposal;
    // With nothing offered there is no length to derive the other from, so the subject picks its
    // own size.
    if (!proposal.width && !proposal.height) return proposal;
    // At a ratio of 2, a width of 100 alone gives 100 by 50, and so does a height of 50 alone.
    if (!proposal.height) return {*proposal.width, *proposal.width / ratio};
    if (!proposal.width) return {*proposal.height * ratio, *proposal.height};
    // Fill: the smallest size of the ratio that covers the proposal; fit: the largest
    // that fits in it.
    const double w = *proposal.width, h = *proposal.height;
    // For 100 by 100 and a ratio of 2, fit takes a width of 100 and so 100 by 50; fill takes 200
    // and so 200 by 100.
    const double width =
        modifier.contentMode == ContentMode::fill ? std::max(w, h * ratio) : std::min(w, h * ratio);
    return {width, width / ratio};
}

// The parent has already chosen the origin; this fixes the item's box there and places what is
// inside it. The proposal must be the one the parent sized the item with, or the box will differ
// from the room kept for it.
LayoutNode LayoutEngine::place(LayoutItem& item, const ProposedViewSize& rawProposal, Point origin) {
    const ProposedViewSize proposal = sanitized(rawProposal);
    const Size answered = size(item, proposal);
    LayoutNode node;
    node.view = item.view;
    node.environment = item.environment;
    node.frame = {origin,
                  {placeable(answered.width, proposal.width), placeable(answered.height, proposal.height)}};
    // Children are aligned in the box as placed, not in the raw answer, which may be infinite.
    const Size own = node.frame.size;

    // Without an alignment the subject shares the item's origin. Items without children, such as
    // shapes, add nothing.
    const auto placeSubject = [&](const ProposedViewSize& childProposal,
                                  const std::optional<Alignment>& alignment) {
        if (item.children.empty()) return;
        LayoutItem& child = *item.children.front();
        const Size childSize = size(child, childProposal);
        const Point at = alignment ? aligned(origin, own, childSize, *alignment) : origin;
        node.children.push_back(place(child, childProposal, at));
    };

    // A return inside a branch leaves only the visit; the node is still returned with what it has.
    std::visit(
        [&](const auto& content) {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, StackElement> || std::is_same_v<T, GroupElement>) {
                placeMembers(item, proposal, node);
            } else if constexpr (std::is_same_v<T, TextElement>) {
                node.text = item.text;
                node.lines = measureText(item, proposal).lines;
            } else if constexpr (std::is_same_v<T, GeometryReaderElement>) {
                // The content is built from the reader's size and sits at its top-leading corner.
                if (!content.content) return;
                // Built only now because the content depends on the final size. It gets no stack
                // axis, so a group at its top is layered. The temporary tree may go after placing,
                // since the node holds its own copies of view and environment.
                const std::unique_ptr<LayoutItem> built =
                    buildLayoutItem(content.content(GeometryProxy{own}), item.environment,
                                    LayoutItemContext{{}, {}}, m_instant);
                node.children.push_back(place(*built, ProposedViewSize::exactly(own), origin));
            } else if constexpr (std::is_same_v<T, FrameModifier>) {
                const FrameSize& frame = content.frame;
                placeSubject({frame.width ? frame.width : proposal.width,
                              frame.height ? frame.height : proposal.height},
                             frame.alignment);
            } else if constexpr (std::is_same_v<T, FlexFrameModifier>) {
                const FlexibleFrame& f = content.frame;
                placeSubject({flexProposal(proposal.width, f.minWidth, f.idealWidth, f.maxWidth),
                              flexProposal(proposal.height, f.minHeight, f.idealHeight, f.maxHeight)},
                             f.alignment);
            } else if constexpr (std::is_same_v<T, PaddingModifier>) {
                const EdgeInsets& e = content.insets;
                // The same inset proposal as in computeSize; the child then sits past the leading
                // and top insets.
                const ProposedViewSize inner{inset(proposal.width, e.leading + e.trailing),
                                             inset(proposal.height, e.top + e.bottom)};
                if (item.children.empty()) return;
                node.children.push_back(
                    place(*item.children.front(), inner, {origin.x + e.leading, origin.y + e.top}));
            } else if constexpr (std::is_same_v<T, AspectRatioModifier>) {
                // The box came from the subject's own answer, so centring moves nothing unless
                // that answer had to be made placeable.
                placeSubject(aspectRatioProposal(item, content, proposal), Alignment::center);
            } else if constexpr (std::is_same_v<T, BackgroundModifier> ||
                                 std::is_same_v<T, OverlayModifier>) {
                // The carried view is offered exactly the subject's size and aligned in its box.
                placeSubject(proposal, std::nullopt);
                // Also stops an item without any children, for which front() below would have
                // nothing to return.
                if (item.children.size() < 2) return;
                // A 60 by 60 view centred on a 40 by 20 subject starts 10 left of it and 20 above.
                // The carried view never changes the modifier's box. It comes second in children
                // for backgrounds and overlays alike, so the order does not tell which is in
                // front.
                const Size subjectSize = node.children.front().frame.size;
                LayoutItem& carried = *item.children[1];
                const ProposedViewSize offer = ProposedViewSize::exactly(subjectSize);
                const Size carriedSize = size(carried, offer);
                node.children.push_back(
                    place(carried, offer, aligned(origin, subjectSize, carriedSize, content.alignment)));
            } else {
                placeSubject(proposal, std::nullopt);
            }
        },
        item.view.node().content);
    return node;
}

// Works in two passes: it places the flat list of members, then rebuilds the nesting of the item's
// children around the placed boxes.
void LayoutEngine::placeMembers(LayoutItem& item, const ProposedViewSize& proposal, LayoutNode& node) {
    const StackArrangement arranged = arrangement(item, proposal);
    const Point origin = node.frame.origin;
    const Size own = node.frame.size;
    // Keyed by item address, as a member may sit several groups below this item.
    std::unordered_map<const LayoutItem*, LayoutNode> placed;
    double cursor = 0;
    for (std::size_t i = 0; i < item.members.size(); ++i) {
        const Size member = arranged.sizes[i];
        Point at;
        if (!item.axis) {
            at = aligned(origin, own, member, item.alignment);
        } else if (*item.axis == LayoutAxis::horizontal) {
            at = {origin.x + cursor,
                  origin.y + (own.height - member.height) * factor(item.alignment.vertical)};
        } else {
            at = {origin.x + (own.width - member.width) * factor(item.alignment.horizontal),
                  origin.y + cursor};
        }
        // Widths of 30 and 50 with spacing 8 start at 0 and 38. Layers leave the cursor alone.
        if (item.axis) cursor += along(member, *item.axis) + item.spacing;
        placed.emplace(item.members[i], place(*item.members[i], arranged.proposals[i], at));
    }
    // Absent children get no box, and were never members either.
    for (const auto& child : item.children)
        if (!child->absent) node.children.push_back(assemble(*child, placed, origin));
}

LayoutNode LayoutEngine::assemble(const LayoutItem& item,
                                  std::unordered_map<const LayoutItem*, LayoutNode>& placed,
                                  Point fallbackOrigin) const {
    // Moves the node out, so an item can be taken from the map only once.
    if (const auto found = placed.find(&item); found != placed.end()) return std::move(found->second);
    // A group (or a modifier around one) whose children took part in the stack: its
    // box covers theirs.
    LayoutNode node;
    node.view = item.view;
    node.environment = item.environment;
    // Kept only if no child has a box, as in an empty group, which then sits at the container's
    // origin.
    node.frame.origin = fallbackOrigin;
    bool first = true;
    for (const auto& child : item.children) {
        if (child->absent) continue;
        LayoutNode part = assemble(*child, placed, fallbackOrigin);
        const Rect& box = part.frame;
        if (first) {
            // The first box replaces the frame instead of joining it; otherwise the fallback
            // origin would stretch the result.
            node.frame = box;
            first = false;
        } else {
            // Boxes from 0 to 30 and from 38 to 88 give one from 0 to 88, with the gap between
            // them included.
            const double minX = std::min(node.frame.minX(), box.minX()),
                         minY = std::min(node.frame.minY(), box.minY());
            const double maxX = std::max(node.frame.maxX(), box.maxX()),
                         maxY = std::max(node.frame.maxY(), box.maxY());
            node.frame = {{minX, minY}, {maxX - minX, maxY - minY}};
        }
        // Must come after the frame is updated, since box refers into part.
        node.children.push_back(std::move(part));
    }
    return node;
}
