#pragma once

#include "platform/foundation/Date.h"
#include "platform/layout/LayoutItem.h"
#include "platform/layout/LayoutTree.h"
#include "platform/layout/ProposedViewSize.h"
#include "platform/layout/TextMeasurer.h"

#include <memory>
#include <unordered_map>

// Where a child of the given size sits in a container at origin, by the alignment.
Point aligned(Point origin, Size container, Size child, Alignment alignment);

// One layout pass over an item tree, in two steps: sizing asks a node what size it
// takes for a proposal (answers are kept per node and proposal, so asking again is
// free), and placement puts every node where its parent chose, in surface points,
// asking the same proposals that sizing asked.
class LayoutEngine {
public:
    LayoutEngine(const TextMeasurer& measurer, Date instant) : m_measurer(measurer), m_instant(instant) {}

    std::unique_ptr<LayoutItem> build(const View& view, const EnvironmentValues& environment) const;

    Size size(LayoutItem& item, const ProposedViewSize& proposal);
    LayoutNode place(LayoutItem& item, const ProposedViewSize& proposal, Point origin);

private:
    Size computeSize(LayoutItem& item, const ProposedViewSize& proposal);
    StackArrangement arrangement(LayoutItem& item, const ProposedViewSize& proposal);
    MeasuredText measureText(LayoutItem& item, const ProposedViewSize& proposal);
    const MeasuredText& measured(LayoutItem& item, double maxWidth, std::optional<int> lineLimit);
    ProposedViewSize aspectRatioProposal(LayoutItem& item, const AspectRatioModifier& modifier,
                                         const ProposedViewSize& proposal);

    void placeMembers(LayoutItem& item, const ProposedViewSize& proposal, LayoutNode& node);
    LayoutNode assemble(const LayoutItem& item, std::unordered_map<const LayoutItem*, LayoutNode>& placed,
                        Point fallbackOrigin) const;

    const TextMeasurer& m_measurer;
    Date m_instant;
};
