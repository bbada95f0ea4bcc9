/*
 * Turns a view, or a Dynamic Island's set of views, into a laid-out surface: a size, a shape and
 * layout trees in the surface's own coordinates. Public functions first fold the caller's options
 * into one Context, which the helpers use for measuring, laying out and reading preferences. A
 * helper settles the surface's size from the device profile, and from the content where the
 * profile gives a range, before it lays out any tree. The order of the trees matters afterwards,
 * because hit testing walks them from last to first. The finished surface can then be tested for
 * taps, dumped as JSON or described for the renderer.
 */
#include "platform/host/Surface.h"

#include "platform/layout/HitTest.h"
#include "platform/layout/Layout.h"
#include "platform/layout/LayoutDump.h"
#include "platform/render/Renderer.h"
#include "platform/ui/ViewDump.h"
#include "platform/widgetkit/ViewPreferences.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// What one layout pass needs, passed along together so that measuring and layout work from the
// same values. The profile and the measurer are references, so a Context must not outlive them;
// the environment is its own copy and may be changed.
struct Context {
    const DeviceProfile& profile;
    const TextMeasurer& measurer;
    Date instant;
    EnvironmentValues environment;
};

Context contextOf(const TextMeasurer& measurer, const SurfaceLayoutOptions& options) {
    EnvironmentValues environment = options.environment;
    // The instant goes into the environment as well as the Context. A view that reads the date
    // while it is built and a text laid out against the instant must agree, or one surface would
    // show two times.
    environment.date = options.instant;
    return {options.profile ? *options.profile : DeviceProfile::defaultProfile(), measurer, options.instant,
            environment};
}

// Fills in what follows from the kind and the size alone. Trees, link and colours are left to the
// caller, so the size has to be final by now.
LaidOutSurface emptySurface(const Context& context, SurfaceKind kind, Size size) {
    LaidOutSurface surface;
    surface.kind = kind;
    surface.size = size;
    surface.scale = context.profile.scale;
    surface.shape = context.profile.shape(kind);
    return surface;
}

// A length that follows the content, kept within its range; content that wants no
// usable length gets the most the range allows.
double clampedLength(double wanted, double least, double most) {
    // Clamping cannot catch a NaN, since its comparisons are false and it would come back
    // unchanged as the surface's size. For finite lengths and a range of 50 to 150, 20 gives 50,
    // 90 stays 90 and 200 gives 150. The least must not exceed the most.
    if (!std::isfinite(wanted)) return most;
    return std::clamp(wanted, least, most);
}

Size idealSize(const View& view, const ProposedViewSize& proposal, const Context& context) {
    return sizeThatFits(view, proposal, context.environment, context.measurer, context.instant);
}

LayoutTree layoutIn(const View& view, const Rect& box, Alignment alignment, Size surface,
                    const Context& context) {
    return layout(view, box, alignment, surface, context.environment, context.measurer, context.instant);
}

Error noIsland(const DeviceProfile& profile) {
    return Error{"the device profile " + profile.name +
                 " has no Dynamic Island; its activities show on the lock " + "screen only"};
}

// Takes the Context by value because it writes the widget family into it; the caller's Context
// keeps its own environment.
Expected<LaidOutSurface> widget(const View& view, WidgetFamily family, Context context) {
    const std::optional<Size> size = context.profile.widgetSize(family);
    const SurfaceKind kind = family == WidgetFamily::systemMedium  ? SurfaceKind::systemMedium
                             : family == WidgetFamily::systemLarge ? SurfaceKind::systemLarge
                                                                   : SurfaceKind::systemSmall;
    // A profile without a size for this family ends here, before the optional size is read below.
    if (!size)
        return Error{"the device profile " + context.profile.name + " offers no " +
                     std::string(widgetFamilyName(family)) + " widgets"};
    // Has to come before the preferences are read and the trees laid out, so that a view which
    // chooses its content by family gives both the same answer.
    context.environment.widgetFamily = family;
    LaidOutSurface surface = emptySurface(context, kind, *size);
    const ViewPreferences preferences = readPreferences(view, context.environment);
    // The background is its own tree over the whole surface and goes in first. Hit testing starts
    // from the last tree, so the content gets a tap before its background does.
    if (preferences.containerBackground)
        surface.trees.push_back(layoutIn(preferences.containerBackground->content, Rect{{0, 0}, *size},
                                         preferences.containerBackground->alignment, *size, context));
    surface.trees.push_back(layoutIn(view, Rect{{0, 0}, *size}, Alignment::center, *size, context));
    surface.deepLink = preferences.widgetURL;
    return surface;
}

LaidOutSurface lockScreen(const View& view, const Context& context) {
    const DeviceProfile& profile = context.profile;
    const double width = profile.lockScreenWidth;
    // Ask the content how high it wants to be at the presentation's width, then lay it
    // out again at the height the range allows.
    const double wanted = idealSize(view, {width, std::nullopt}, context).height;
    const Size size{width,
                    clampedLength(wanted, profile.presentationMinHeight, profile.presentationMaxHeight)};
    LaidOutSurface surface = emptySurface(context, SurfaceKind::lockScreen, size);
    surface.trees.push_back(layoutIn(view, Rect{{0, 0}, size}, Alignment::center, size, context));
    const ViewPreferences preferences = readPreferences(view, context.environment);
    surface.deepLink = preferences.widgetURL;
    surface.background = preferences.activityBackgroundTint;
    surface.systemActionForegroundColor = preferences.activitySystemActionForegroundColor;
    return surface;
}

LaidOutSurface islandExpanded(const DynamicIsland& island, const Context& context) {
    const DeviceProfile& profile = context.profile;
    // The island's rounded outline would cut into regions that touch its edges, so the
    // system keeps them inside its own margins; the views' padding comes on top.
    const EdgeInsets& margins = profile.islandExpandedMargins;
    // The outer width sizes the surface, while the width inside the margins is what the regions
    // share. Margins wider than the island leave zero rather than a negative width.
    const double outerWidth = profile.islandExpandedWidth;
    const double width = std::max(0.0, outerWidth - margins.leading - margins.trailing);

    // Regions declared more than once at one position are stacked there in order.
    std::optional<View> regions[4];
    // Indexed by the region position's numeric value, so the four positions must keep the values 0
    // to 3.
    ViewList declared[4];
    for (const DynamicIslandExpandedRegion& region : island.expandedRegions())
        declared[static_cast<int>(region.position)].append(region.content);
    for (int i = 0; i < 4; ++i) {
        const auto& views = declared[i].views();
        // A lone view is used as it is, without a Group around it. A position with no views stays
        // empty, and the steps below test for that.
        if (views.size() == 1) regions[i] = views.front();
        if (views.size() > 1) regions[i] = Group(declared[i]);
    }
    const auto& leading = regions[static_cast<int>(DynamicIslandExpandedRegionPosition::leading)];
    const auto& trailing = regions[static_cast<int>(DynamicIslandExpandedRegionPosition::trailing)];
    const auto& center = regions[static_cast<int>(DynamicIslandExpandedRegionPosition::center)];
    const auto& bottom = regions[static_cast<int>(DynamicIslandExpandedRegionPosition::bottom)];

    // 1. Leading and trailing take their ideal sizes; center takes the width between,
    //    less the clear space that keeps it off each of them.
    const double spacing = profile.islandExpandedRegionSpacing;
    // A missing region measures as an empty size, so the sums below need no case of their own for
    // it.
    const auto ideal = [&](const std::optional<View>& view, const ProposedViewSize& proposal) {
        return view ? idealSize(*view, proposal, context) : Size{};
    };
    const Size leadingSize = ideal(leading, ProposedViewSize::unspecified());
    const Size trailingSize = ideal(trailing, ProposedViewSize::unspecified());
    // Leading is served first and trailing gets what is left: in a width of 300, ideal widths of
    // 250 and 100 become 250 and 50. Clamping leading to the full width also keeps trailing's
    // upper bound from going below zero.
    const double leadingWidth = std::clamp(leadingSize.width, 0.0, width);
    const double trailingWidth = std::clamp(trailingSize.width, 0.0, width - leadingWidth);
    const double leadingGap = leading && center ? spacing : 0;
    const double trailingGap = trailing && center ? spacing : 0;
    // With a width of 300, leading 60, trailing 40 and a spacing of 10 on both sides, center gets
    // 180. When the sides use up the row, the gaps would make this negative, hence the floor at
    // zero.
    const double centerWidth = std::max(0.0, width - leadingWidth - trailingWidth - leadingGap - trailingGap);
    const Size centerSize = ideal(center, {centerWidth, std::nullopt});

    // 2. The top row is as high as its highest region; bottom runs below it, clear of it,
    //    and the whole stays within the presentation's height range.
    const double top = std::max({leadingSize.height, trailingSize.height, centerSize.height, 0.0});
    // Without a top row there is nothing to keep clear of, so bottom starts right at the top
    // margin.
    const double bottomGap = bottom && top > 0 ? spacing : 0;
    // The margins count towards the height because the size is that of the whole island. Margins
    // of 12, a top row of 40, a gap of 10 and a bottom of 50 want 124.
    const double wanted =
        margins.top + top + bottomGap + ideal(bottom, {width, std::nullopt}).height + margins.bottom;
    const Size size{outerWidth,
                    clampedLength(wanted, profile.presentationMinHeight, profile.presentationMaxHeight)};

    // 3. Each region is laid out in its box: the top row's centred, bottom's from the top.
    LaidOutSurface surface = emptySurface(context, SurfaceKind::dynamicIslandExpanded, size);
    const auto place = [&](const std::optional<View>& view, const Rect& box, Alignment alignment) {
        if (view) surface.trees.push_back(layoutIn(*view, box, alignment, size, context));
    };
    const double x = margins.leading;
    const double y = margins.top;
    place(leading, {{x, y}, {leadingWidth, top}}, Alignment::center);
    place(center, {{x + leadingWidth + leadingGap, y}, {centerWidth, top}}, Alignment::center);
    // Measured back from the right end of the inner width, so trailing stays at the edge even when
    // there is no center to push it there.
    place(trailing, {{x + width - trailingWidth, y}, {trailingWidth, top}}, Alignment::center);
    const double bottomTop = y + top + bottomGap;
    // Bottom absorbs the difference when the height was clamped. If its top is at 62, the bottom
    // margin is 12 and the height was cut to 160, it gets 86; if the height was raised to the
    // minimum, the extra room falls below its content.
    place(bottom, {{x, bottomTop}, {width, std::max(0.0, size.height - bottomTop - margins.bottom)}},
          Alignment::top);
    return surface;
}

// Compact pieces take the profile's fixed size without asking the view. A minimal piece has a
// fixed height, and its width follows the content within the profile's range.
LaidOutSurface islandPiece(const View& view, SurfaceKind kind, const Context& context) {
    const DeviceProfile& profile = context.profile;
    Size size = profile.islandCompact;
    if (kind == SurfaceKind::dynamicIslandMinimal) {
        const double height = profile.islandMinimalHeight;
        const double wanted = idealSize(view, {std::nullopt, height}, context).width;
        size = {clampedLength(wanted, profile.islandMinimalMinWidth, profile.islandMinimalMaxWidth), height};
    }
    LaidOutSurface surface = emptySurface(context, kind, size);
    surface.trees.push_back(layoutIn(view, Rect{{0, 0}, size}, Alignment::center, size, context));
    return surface;
}

bool isIslandPiece(SurfaceKind kind) {
    return kind == SurfaceKind::dynamicIslandCompactLeading ||
           kind == SurfaceKind::dynamicIslandCompactTrailing || kind == SurfaceKind::dynamicIslandMinimal;
}

}  // namespace

Expected<LaidOutSurface> layoutWidget(const View& view, WidgetFamily family, const TextMeasurer& measurer,
                                      const SurfaceLayoutOptions& options) {
    return widget(view, family, contextOf(measurer, options));
}

// May call makeView twice, so it must be able to build the view again. The first layout finds the
// images to decode; when decodeImages returns false, a freshly built view is laid out and returned
// without a second decoding pass. A failed layout is returned before its trees are touched.
Expected<LaidOutSurface> layoutWidgetDecoded(const std::function<View()>& makeView, WidgetFamily family,
                                             const Renderer& renderer, const SurfaceLayoutOptions& options) {
    Expected<LaidOutSurface> surface = layoutWidget(makeView(), family, renderer.measurer(), options);
    if (!surface ||
        renderer.decodeImages(renderSurfaceOf(*surface, surface->scale), surface->trees, surface->scale))
        return surface;
    return layoutWidget(makeView(), family, renderer.measurer(), options);
}

Expected<LaidOutSurface> layoutLockScreen(const View& view, const TextMeasurer& measurer,
                                          const SurfaceLayoutOptions& options) {
    return lockScreen(view, contextOf(measurer, options));
}

Expected<LaidOutSurface> layoutDynamicIsland(const DynamicIsland& island, SurfaceKind kind,
                                             const TextMeasurer& measurer,
                                             const SurfaceLayoutOptions& options) {
    const Context context = contextOf(measurer, options);
    // Checked before the kind, so a profile without an island gives this error even for a kind
    // that is no island presentation.
    if (!context.profile.hasDynamicIsland) return noIsland(context.profile);
    LaidOutSurface surface;
    if (kind == SurfaceKind::dynamicIslandExpanded) {
        surface = islandExpanded(island, context);
    } else if (kind == SurfaceKind::dynamicIslandCompactLeading) {
        surface = islandPiece(island.compactLeading(), kind, context);
    } else if (kind == SurfaceKind::dynamicIslandCompactTrailing) {
        surface = islandPiece(island.compactTrailing(), kind, context);
    } else if (kind == SurfaceKind::dynamicIslandMinimal) {
        surface = islandPiece(island.minimal(), kind, context);
    } else {
        return Error{std::string(surfaceKindName(kind)) + " is no Dynamic Island presentation"};
    }
    // The island is always black; the activity's own background tint is for the lock screen.
    surface.background = Color::rgb8(0, 0, 0);
    // The link belongs to the island as a whole, so its presentations share it; a widgetURL set
    // inside a region's view is not read here.
    surface.deepLink = island.url();
    surface.keylineTint = island.keylineTintColor();
    return surface;
}

Expected<LaidOutSurface> layoutSurface(const View& view, SurfaceKind kind, const TextMeasurer& measurer,
                                       const SurfaceLayoutOptions& options) {
    const Context context = contextOf(measurer, options);
    switch (kind) {
        case SurfaceKind::systemSmall:
            return widget(view, WidgetFamily::systemSmall, context);
        case SurfaceKind::systemMedium:
            return widget(view, WidgetFamily::systemMedium, context);
        case SurfaceKind::systemLarge:
            return widget(view, WidgetFamily::systemLarge, context);
        case SurfaceKind::lockScreen:
            return lockScreen(view, context);
        case SurfaceKind::dynamicIslandExpanded:
            // A single view does not say which region its parts belong to, so this kind is refused
            // rather than guessed at.
            return Error{"the expanded Dynamic Island is made of regions: lay it out from its DynamicIsland"};
        // The compact and minimal kinds leave the switch here, and so does any value it does not
        // name; the checks below tell them apart.
        default:
            break;
    }
    if (!context.profile.hasDynamicIsland) return noIsland(context.profile);
    if (!isIslandPiece(kind)) return Error{std::string(surfaceKindName(kind)) + " is no surface"};
    LaidOutSurface surface = islandPiece(view, kind, context);
    surface.background = Color::rgb8(0, 0, 0);
    // With no DynamicIsland to ask, the link comes from the view's own preferences, and no keyline
    // tint is set.
    surface.deepLink = readPreferences(view, context.environment).widgetURL;
    return surface;
}

// A point outside the surface hits nothing, not even the link. Inside, the first tree from the end
// with an intent at the point wins. Region trees were laid out in the surface's coordinates, so
// the point needs no shifting.
SurfaceHit hitTest(const LaidOutSurface& surface, Point point) {
    if (!Rect{{0, 0}, surface.size}.contains(point)) return {};
    for (auto tree = surface.trees.rbegin(); tree != surface.trees.rend(); ++tree)
        if (auto intent = hitTest(*tree, point, surface.scale)) return {std::move(intent), std::nullopt};
    // No control was hit, so the tap falls to the surface's link, which may itself be absent.
    return {nullptr, surface.deepLink};
}

// A surface without a link gets a null deepLink, so the key is present either way. Trees are
// listed in layout order, a widget's background before its content.
nlohmann::json dumpSurface(const LaidOutSurface& surface) {
    nlohmann::json trees = nlohmann::json::array();
    for (const LayoutTree& tree : surface.trees) trees.push_back(dumpLayoutNode(tree.root));
    return {{"surface", surfaceKindName(surface.kind)},
            {"size", {dumpLength(surface.size.width), dumpLength(surface.size.height)}},
            {"deepLink",
             surface.deepLink ? nlohmann::json(surface.deepLink->absoluteString()) : nlohmann::json()},
            {"trees", std::move(trees)}};
}

// The scale is the caller's and need not be the surface's own, so the same layout can be described
// for drawing at another resolution.
RenderSurface renderSurfaceOf(const LaidOutSurface& surface, double scale) {
    return {.size = surface.size, .scale = scale, .shape = surface.shape, .background = surface.background};
}
