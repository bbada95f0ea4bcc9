#pragma once

#include "platform/foundation/Date.h"
#include "platform/layout/ProposedViewSize.h"
#include "platform/layout/StackLayout.h"
#include "platform/layout/TextMeasurer.h"
#include "platform/ui/Environment.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One node of a view description during one layout pass: the node, the environment
// it sees, and the answers it has given so far. The description itself stays
// untouched, so one view can be laid out many times and at many sizes at once.
struct LayoutItem {
    View view;
    EnvironmentValues environment;

    // A modifier's subject first, then the view it carries (background, overlay); a
    // stack's or group's children; a button's label; an environment reader's content.
    std::vector<std::unique_ptr<LayoutItem>> children;

    // Stacks and groups: the children they lay out, groups flattened into them and
    // absent children left out.
    std::vector<LayoutItem*> members;
    // Stacks, and groups laid out on their own: how the members are arranged.
    std::optional<LayoutAxis> axis;  // none: layered, back to front
    Alignment alignment = Alignment::center;
    double spacing = defaultSpacing;

    // The axis of the stack this item stands in; a spacer takes length only along it.
    std::optional<LayoutAxis> stackAxis;
    // A group, or a group under environment modifiers: in a stack its children take
    // part as if they were the stack's own.
    bool joinsEnclosingStack = false;
    // An empty view: it takes no space and no spacing in a stack.
    bool absent = false;

    std::string text;  // texts: the string shown, resolved at the pass's instant

    struct SizeEntry {
        ProposedViewSize proposal;
        Size size;
    };
    struct ArrangementEntry {
        ProposedViewSize proposal;
        StackArrangement arrangement;
    };
    struct TextEntry {
        double maxWidth;
        std::optional<int> lineLimit;
        MeasuredText measured;
    };
    std::vector<SizeEntry> sizes;
    std::vector<ArrangementEntry> arrangements;
    std::vector<TextEntry> measurements;
};

// How the surroundings of a node shape it while the item tree is built.
struct LayoutItemContext {
    std::optional<LayoutAxis> stackAxis;                         // the enclosing stack's axis, for spacers
    std::optional<LayoutAxis> groupAxis = LayoutAxis::vertical;  // how a lone group arranges its children
};

// Builds the items of a description: resolves the environment at every node, texts
// at the instant, and environment readers' content; geometry readers are built once
// their size is known.
std::unique_ptr<LayoutItem> buildLayoutItem(const View& view, const EnvironmentValues& environment,
                                            const LayoutItemContext& context, Date instant);
