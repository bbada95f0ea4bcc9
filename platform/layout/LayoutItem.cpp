/*
 * Builds the item tree that the layout engine sizes and places. buildLayoutItem goes down the view
 * tree, giving each item its environment, its text for one instant and its children, while the
 * context carries the axis of the surrounding stack. Once a stack's or group's children exist,
 * gatherMembers flattens the groups among them into the list the engine arranges. That list holds
 * plain pointers to items owned through children, so those items must outlive it.
 */
#include "platform/layout/LayoutItem.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/layout/TimerText.h"
#include "platform/ui/ViewEnvironment.h"

#include <type_traits>

namespace {

// Modifiers that change what a subtree sees or asks of the host, but not where
// anything goes: a group under them still joins the stack around it.
bool isPassThrough(const ViewContent& content) {
    // Any modifier not named here, such as padding or a frame, keeps a group beneath it together
    // as a single member of the stack.
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            return std::is_same_v<T, FontModifier> || std::is_same_v<T, ForegroundStyleModifier> ||
                   std::is_same_v<T, LineLimitModifier> ||
                   std::is_same_v<T, MultilineTextAlignmentModifier> || std::is_same_v<T, TintModifier> ||
                   std::is_same_v<T, ProgressViewStyleModifier> || std::is_same_v<T, ButtonStyleModifier> ||
                   std::is_same_v<T, WidgetFamilyModifier> || std::is_same_v<T, WidgetURLModifier> ||
                   std::is_same_v<T, ContainerBackgroundModifier> ||
                   std::is_same_v<T, ActivityBackgroundTintModifier> ||
                   std::is_same_v<T, ActivitySystemActionForegroundColorModifier>;
        },
        content);
}

// The string a text shows, cut to what is ever laid out (TextMeasurer.h), so a huge
// text is not copied into every measurement and laid-out box.
std::string resolveText(const TextElement& text, Date instant) {
    // A timer's string depends on the instant, so a tree shows one moment and has to be built
    // again for another.
    switch (text.kind) {
        case TextElement::Kind::verbatim:
            return laidOutText(text.string);
        case TextElement::Kind::localized:
            return laidOutText(text.arguments.empty() ? NSLocalizedString(text.string, text.comment)
                                                      : localizedFormat(text.string, text.arguments));
        case TextElement::Kind::timer:
            return timerText(text.timer, instant);
    }
    return text.string;
}

std::optional<LayoutAxis> stackAxis(StackElement::Axis axis) {
    switch (axis) {
        case StackElement::Axis::horizontal:
            return LayoutAxis::horizontal;
        case StackElement::Axis::vertical:
            return LayoutAxis::vertical;
        case StackElement::Axis::depth:
            break;
    }
    // No axis is how the engine recognises layers.
    return std::nullopt;
}

// Walks in view order, so a stack of A, a group of B and C, and an empty view has the members A, B
// and C. Absent items are left out entirely and thus cost no spacing.
void collectMembers(LayoutItem& item, std::vector<LayoutItem*>& members) {
    if (item.absent) return;
    if (!item.joinsEnclosingStack) {
        members.push_back(&item);
        return;
    }
    // Reached by groups and by pass-through modifiers or environment readers around them; nested
    // groups flatten the same way.
    for (const auto& child : item.children) collectMembers(*child, members);
}

// Spacers find their stack's axis through the modifiers around them.
void markStackAxis(LayoutItem& item, std::optional<LayoutAxis> axis) {
    // Follows first children only, so it reaches a spacer inside padding but not what an overlay
    // carries. It ends at the first view that is not a modifier.
    for (LayoutItem* node = &item;; node = node->children.front().get()) {
        node->stackAxis = axis;
        if (!node->view.node().isModifier() || node->children.empty()) break;
    }
}

// Appends to members, so it must run once per container and after its children are built.
void gatherMembers(LayoutItem& container) {
    for (const auto& child : container.children) collectMembers(*child, container.members);
    for (LayoutItem* member : container.members) markStackAxis(*member, container.axis);
}

}  // namespace

std::unique_ptr<LayoutItem> buildLayoutItem(const View& view, const EnvironmentValues& environment,
                                            const LayoutItemContext& context, Date instant) {
    auto item = std::make_unique<LayoutItem>();
    item->view = view;
    item->environment = environment;
    item->stackAxis = context.stackAxis;
    const ViewNode& node = view.node();

    if (node.isModifier()) {
        // Changes the item's own copy, and before the subject is built, so the subject sees the
        // new value and siblings do not.
        applyEnvironmentModifier(node, item->environment);
        // The subject must stay the first child: the engine and markStackAxis both find it there.
        item->children.push_back(buildLayoutItem(node.subject(), item->environment, context, instant));
        // What a background or overlay carries is laid out on its own, layered.
        const LayoutItemContext carried{std::nullopt, std::nullopt};
        // Becomes the second child, where place looks for it, and sees the same environment as the
        // subject.
        if (const auto* background = std::get_if<BackgroundModifier>(&node.content))
            item->children.push_back(
                buildLayoutItem(background->content, item->environment, carried, instant));
        if (const auto* overlay = std::get_if<OverlayModifier>(&node.content))
            item->children.push_back(buildLayoutItem(overlay->content, item->environment, carried, instant));
        const LayoutItem& subject = *item->children.front();
        // Lets collectMembers look through the modifier. A font around an empty view is absent as
        // well, while padding around one still takes room.
        if (isPassThrough(node.content)) {
            item->joinsEnclosingStack = subject.joinsEnclosingStack;
            item->absent = subject.absent;
        }
        return item;
    }

    const LayoutItemContext inner{std::nullopt, LayoutAxis::vertical};
    std::visit(
        [&](const auto& content) {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, EmptyElement>) {
                item->absent = true;
            } else if constexpr (std::is_same_v<T, StackElement>) {
                item->axis = stackAxis(content.axis);
                item->alignment = content.alignment;
                item->spacing = content.spacing.value_or(defaultSpacing);
                // Handed to the children so that groups among them arrange along this stack's
                // axis; a depth stack hands on none.
                const LayoutItemContext members{item->axis, item->axis};
                for (const View& child : node.children)
                    item->children.push_back(buildLayoutItem(child, environment, members, instant));
                gatherMembers(*item);
            } else if constexpr (std::is_same_v<T, GroupElement>) {
                // Alone, a group arranges its children the way the views around it
                // would: along the enclosing stack's axis, or layered.
                item->joinsEnclosingStack = true;
                // Used when the group is laid out as one box; when it joins a stack, that stack
                // gathers the same children itself.
                item->axis = context.groupAxis;
                for (const View& child : node.children)
                    item->children.push_back(buildLayoutItem(child, environment, context, instant));
                gatherMembers(*item);
            } else if constexpr (std::is_same_v<T, TextElement>) {
                item->text = resolveText(content, instant);
            } else if constexpr (std::is_same_v<T, EnvironmentReaderElement>) {
                // The content is called during the build with the environment at this point;
                // without content, a default View takes its place.
                const View built = content.content ? content.content(environment) : View();
                item->children.push_back(buildLayoutItem(built, environment, context, instant));
                // Copied from the built view so that a reader giving a group joins the stack, and
                // one giving nothing vanishes.
                item->joinsEnclosingStack = item->children.front()->joinsEnclosingStack;
                item->absent = item->children.front()->absent;
            } else if constexpr (std::is_same_v<T, ButtonElement>) {
                // A button does not join the stack around it, so a group in its label stays inside
                // the button.
                for (const View& child : node.children)
                    item->children.push_back(buildLayoutItem(child, environment, inner, instant));
            }
        },
        node.content);
    // A geometry reader leaves here without children; the engine builds its content in place, once
    // the size is known.
    return item;
}
