#pragma once

#include "platform/foundation/URL.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Where an expanded region sits around the camera cut-out: leading and trailing beside
// it, center under it between the two, bottom across the full width below.
enum class DynamicIslandExpandedRegionPosition { leading, trailing, center, bottom };

// DynamicIslandExpandedRegion(_:priority:content:). The system gives the free width to
// the regions of higher priority first; 0 is the default.
struct DynamicIslandExpandedRegion {
    DynamicIslandExpandedRegion(DynamicIslandExpandedRegionPosition position, double priority, View content)
        : position(position), priority(priority), content(std::move(content)) {}
    DynamicIslandExpandedRegion(DynamicIslandExpandedRegionPosition position, View content)
        : DynamicIslandExpandedRegion(position, 0, std::move(content)) {}

    DynamicIslandExpandedRegionPosition position;
    double priority = 0;
    View content;
};

using DynamicIslandExpandedContent = std::vector<DynamicIslandExpandedRegion>;

// The Dynamic Island presentations of a Live Activity, as four builders: the system
// calls the one for the presentation it shows (expanded when the user presses the
// island, compact beside the cut-out, minimal when activities share the island).
//
//     DynamicIsland(
//         [=] { return DynamicIslandExpandedContent{
//                   DynamicIslandExpandedRegion(DynamicIslandExpandedRegionPosition::leading, 0, tile)}; },
//         [=] { return compactLeadingView; }, [=] { return compactTrailingView; }, [=] { return minimalView;
//         }) .widgetURL(link) .keylineTint(accent);
class DynamicIsland {
public:
    DynamicIsland(std::function<DynamicIslandExpandedContent()> expanded,
                  std::function<View()> compactLeading, std::function<View()> compactTrailing,
                  std::function<View()> minimal)
        : m_expanded(std::move(expanded)),
          m_compactLeading(std::move(compactLeading)),
          m_compactTrailing(std::move(compactTrailing)),
          m_minimal(std::move(minimal)) {}

    // The link a tap on the island opens, outside its buttons.
    DynamicIsland widgetURL(std::optional<URL> url) const {
        DynamicIsland copy = *this;
        copy.m_url = std::move(url);
        return copy;
    }
    // The colour of the thin outline the system may draw around the island.
    DynamicIsland keylineTint(std::optional<Color> color) const {
        DynamicIsland copy = *this;
        copy.m_keylineTint = color;
        return copy;
    }

    // What the host reads. A builder that was not given yields nothing (no regions, an
    // empty view).
    DynamicIslandExpandedContent expandedRegions() const {
        return m_expanded ? m_expanded() : DynamicIslandExpandedContent{};
    }
    View compactLeading() const { return m_compactLeading ? m_compactLeading() : View(); }
    View compactTrailing() const { return m_compactTrailing ? m_compactTrailing() : View(); }
    View minimal() const { return m_minimal ? m_minimal() : View(); }
    const std::optional<URL>& url() const { return m_url; }
    const std::optional<Color>& keylineTintColor() const { return m_keylineTint; }

private:
    std::function<DynamicIslandExpandedContent()> m_expanded;
    std::function<View()> m_compactLeading;
    std::function<View()> m_compactTrailing;
    std::function<View()> m_minimal;
    std::optional<URL> m_url;
    std::optional<Color> m_keylineTint;
};
