#pragma once

// The extension's real surfaces for tests: the extension started through its entry as
// the widget host starts it, widgets drawn from the entry of their provider's timeline
// over a container the test writes, activities from records decoded strictly by the
// activity configuration, all laid out on the default device profile.

#include "extension/ExtensionMain.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/host/Surface.h"
#include "platform/layout/FixedAdvanceTextMeasurer.h"
#include "platform/ui/ViewDump.h"
#include "platform/uikit/UIImage.h"
#include "platform/widgetkit/ExtensionPoint.h"
#include "platform/widgetkit/WidgetConfiguration.h"
#include "shared/WidgetShared.h"
#include "widget/TovanaWidget.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

inline const FixedAdvanceTextMeasurer& fixedMeasurer() {
    static const FixedAdvanceTextMeasurer measurer;
    return measurer;
}

// 2026-12-22T10:00:10Z: ten seconds after the sample records' anchor.
inline Date sampleInstant() {
    return *Date::fromISO8601("2026-12-22T10:00:10Z");
}

// The widget state of a short episode with artwork, playing at 28 %.
inline JSON widgetState() {
    return {{"id", "ep-28"},  {"title", "林间"},     {"podcast", "慢谈林间"},  {"time", "12:34 / 45:00"},
            {"percent", 28},  {"hasProgress", true}, {"playing", true},        {"live", false},
            {"empty", false}, {"dark", false},       {"art", "widget_art.png"}};
}

// The content state of a paused episode with a length, and the attributes it belongs to.
inline JSON activityState() {
    return {{"title", "第 47 期"}, {"podcast", "慢车电台"}, {"playing", false},
            {"live", false},       {"positionMs", 754321},  {"durationMs", 2765000},
            {"rate", 1.0},         {"dark", false},         {"anchor", 819626400}};
}
inline JSON activityAttributes() {
    return {{"episodeId", "ep-0427"}};
}

// An opaque image of the given size: a red left half and a blue right half, so a
// wrongly placed or stretched image shows in its pixels.
inline Data artworkPNG(int width, int height) {
    const Bitmap bitmap = Bitmap::generated(width, height, [width](int x, int) {
        return x < width / 2 ? RGBA8{220, 40, 40, 255} : RGBA8{40, 40, 220, 255};
    });
    return *UIImage::pngData(bitmap);
}

// The widget's shared container in a temporary folder, with the app group pointed at
// it while the fixture lives.
class WidgetContainer {
public:
    WidgetContainer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovana-surfaces-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary folder";
        m_folder = pattern;
        FileManager::defaultManager().overrideContainer(WidgetShared::appGroup,
                                                        URL::fileURL(m_folder.string()));
    }
    ~WidgetContainer() {
        FileManager::defaultManager().overrideContainer(WidgetShared::appGroup, std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    WidgetContainer(const WidgetContainer&) = delete;
    WidgetContainer& operator=(const WidgetContainer&) = delete;

    // Writes the state file and, when given, the artwork under the name the state's
    // `art` field holds.
    void write(const JSON& state, const std::optional<Data>& artwork = artworkPNG(60, 60)) const {
        std::ofstream(m_folder / WidgetShared::stateFile, std::ios::binary) << state.dump();
        if (artwork && state.contains("art") && state["art"].is_string())
            std::ofstream(m_folder / state["art"].get<std::string>(), std::ios::binary)
                .write(reinterpret_cast<const char*>(artwork->bytes()),
                       static_cast<std::streamsize>(artwork->size()));
    }

    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

// The widgets the extension hands over when the host starts it; started once per
// test program, as a host starts an extension once.
class RealSurfaces {
public:
    static const RealSurfaces& shared() {
        static const RealSurfaces surfaces;
        return surfaces;
    }

    // The first entry of a new timeline of a family.
    std::optional<AnyTimelineEntry> entry(WidgetFamily family) const {
        const TimelineProviderContext context{.family = family, .isPreview = false, .displaySize = {}};
        const std::optional<AnyTimeline> timeline = m_widget->timeline(context);
        if (!timeline || timeline->entries.empty()) {
            ADD_FAILURE() << "the provider gave no timeline entry";
            return std::nullopt;
        }
        return timeline->entries.front();
    }

    // The widget of a family, from the first entry of a new timeline.
    LaidOutSurface widget(WidgetFamily family, const TextMeasurer& measurer = fixedMeasurer()) const {
        const std::optional<AnyTimelineEntry> first = entry(family);
        if (!first) return {};
        return unwrap(layoutWidget(first->view(family), family, measurer));
    }

    // One presentation of the Live Activity: lockScreen or an island piece.
    LaidOutSurface activity(SurfaceKind kind, const JSON& state,
                            const TextMeasurer& measurer = fixedMeasurer(),
                            Date instant = sampleInstant()) const {
        const Expected<ActivityPresentation> presented = m_activity->present(activityAttributes(), state);
        if (!presented) {
            ADD_FAILURE() << presented.error().message;
            return {};
        }
        const SurfaceLayoutOptions options{.instant = instant};
        if (kind == SurfaceKind::lockScreen)
            return unwrap(layoutLockScreen(presented->lockScreen, measurer, options));
        return unwrap(layoutDynamicIsland(presented->dynamicIsland, kind, measurer, options));
    }

private:
    RealSurfaces() {
        const Expected<std::vector<WidgetConfiguration>> widgets = startExtension(&extensionMain);
        if (!widgets) {
            ADD_FAILURE() << widgets.error().message;
            return;
        }
        for (const WidgetConfiguration& configuration : *widgets) {
            if (const auto* widget = configuration.staticConfiguration();
                widget && widget->kind() == TovanaWidget::kind)
                m_widget = *widget;
            if (const auto* activity = configuration.activityConfiguration()) m_activity = *activity;
        }
        if (!m_widget || !m_activity) ADD_FAILURE() << "the extension lacks its widget or its Live Activity";
    }

    static LaidOutSurface unwrap(Expected<LaidOutSurface> surface) {
        if (!surface) {
            ADD_FAILURE() << surface.error().message;
            return {};
        }
        return std::move(surface).value();
    }

    std::optional<AnyStaticConfiguration> m_widget;
    std::optional<AnyActivityConfiguration> m_activity;
};

// ---------------------------------------------------------------------------
// Finding boxes of a laid-out surface by what their view is.

using NodeTest = std::function<bool(const LayoutNode&)>;

inline void collect(const LayoutNode& node, const NodeTest& test, std::vector<const LayoutNode*>& found) {
    if (test(node)) found.push_back(&node);
    for (const LayoutNode& child : node.children) collect(child, test, found);
}

// Every box that passes the test, tree by tree, in document order.
inline std::vector<const LayoutNode*> findAll(const LaidOutSurface& surface, const NodeTest& test) {
    std::vector<const LayoutNode*> found;
    for (const LayoutTree& tree : surface.trees) collect(tree.root, test, found);
    return found;
}

// A frame rounded to hundredths of a point, as the layout dump writes it, so frames
// compare exactly with the numbers a reader works out.
inline Rect rounded(const Rect& rect) {
    const auto round = [](double length) { return std::round(length * 100) / 100; };
    return {{round(rect.minX()), round(rect.minY())}, {round(rect.size.width), round(rect.size.height)}};
}

// The rounded frames of every box that passes the test, in document order.
inline std::vector<Rect> framesOf(const LaidOutSurface& surface, const NodeTest& test) {
    std::vector<Rect> frames;
    for (const LayoutNode* node : findAll(surface, test)) frames.push_back(rounded(node->frame));
    return frames;
}

// The rounded frame of the one box that passes the test; a failure when there is none or more.
inline Rect frameOf(const LaidOutSurface& surface, const NodeTest& test, const std::string& what) {
    const std::vector<const LayoutNode*> found = findAll(surface, test);
    if (found.size() != 1) {
        ADD_FAILURE() << "expected one " << what << " on " << surfaceKindName(surface.kind) << ", found "
                      << found.size();
        return {};
    }
    return rounded(found.front()->frame);
}

template <class Content>
const Content* contentOf(const LayoutNode& node) {
    return std::get_if<Content>(&node.view.node().content);
}

inline NodeTest isButton(const std::string& command) {
    return [command](const LayoutNode& node) {
        const auto* button = contentOf<ButtonElement>(node);
        return button && button->intent && button->intent->parameterValues().value("command", "") == command;
    };
}
inline NodeTest isSymbol(const std::string& name) {
    return [name](const LayoutNode& node) {
        const auto* image = contentOf<ImageElement>(node);
        return image && image->systemName == name;
    };
}
inline NodeTest isArtworkImage() {
    return [](const LayoutNode& node) {
        const auto* image = contentOf<ImageElement>(node);
        return image && image->uiImage;
    };
}
inline NodeTest isText(const std::string& string) {
    return [string](const LayoutNode& node) { return contentOf<TextElement>(node) && node.text == string; };
}
inline NodeTest isShape(Shape::Kind kind) {
    return [kind](const LayoutNode& node) {
        const auto* shape = contentOf<ShapeElement>(node);
        return shape && shape->shape.kind == kind;
    };
}
inline NodeTest isClip() {
    return [](const LayoutNode& node) { return contentOf<ClipShapeModifier>(node) != nullptr; };
}
inline NodeTest isFixedFrame(std::optional<double> width, std::optional<double> height) {
    return [width, height](const LayoutNode& node) {
        const auto* frame = contentOf<FrameModifier>(node);
        return frame && frame->frame.width == width && frame->frame.height == height;
    };
}
inline NodeTest isFlexFrame() {
    return [](const LayoutNode& node) { return contentOf<FlexFrameModifier>(node) != nullptr; };
}
inline NodeTest isStack(StackElement::Axis axis) {
    return [axis](const LayoutNode& node) {
        const auto* stack = contentOf<StackElement>(node);
        return stack && stack->axis == axis;
    };
}
inline NodeTest isSpacer(std::optional<double> minLength) {
    return [minLength](const LayoutNode& node) {
        const auto* spacer = contentOf<SpacerElement>(node);
        return spacer && spacer->minLength == minLength;
    };
}
// Modifiers that set the environment or a hit area and never move anything.
inline bool setsOnlyEnvironment(const LayoutNode& node) {
    return std::visit(
        [](const auto& content) {
            using T = std::decay_t<decltype(content)>;
            return std::is_same_v<T, FontModifier> || std::is_same_v<T, ForegroundStyleModifier> ||
                   std::is_same_v<T, LineLimitModifier> ||
                   std::is_same_v<T, MultilineTextAlignmentModifier> || std::is_same_v<T, TintModifier> ||
                   std::is_same_v<T, ProgressViewStyleModifier> || std::is_same_v<T, ButtonStyleModifier> ||
                   std::is_same_v<T, ContentShapeModifier>;
        },
        node.view.node().content);
}

// A box that passes the first test and whose subject (or first child), looked at
// through the modifiers that only set the environment, passes the second.
inline NodeTest around(NodeTest outer, NodeTest inner) {
    return [outer, inner](const LayoutNode& node) {
        if (!outer(node) || node.children.empty()) return false;
        const LayoutNode* subject = &node.children.front();
        while (setsOnlyEnvironment(*subject) && !subject->children.empty())
            subject = &subject->children.front();
        return inner(*subject);
    };
}
inline NodeTest isGeometryReader() {
    return [](const LayoutNode& node) { return contentOf<GeometryReaderElement>(node) != nullptr; };
}

// The box the artwork tile is drawn in: the clip of an image, or the placeholder's
// rounded rectangle.
inline Rect tileFrame(const LaidOutSurface& surface) {
    return frameOf(
        surface,
        [](const LayoutNode& node) { return isClip()(node) || isShape(Shape::Kind::roundedRectangle)(node); },
        "artwork tile");
}

inline Point centre(const Rect& rect) {
    return {rect.midX(), rect.midY()};
}

inline std::ostream& operator<<(std::ostream& out, const Rect& rect) {
    return out << "{" << rect.minX() << ", " << rect.minY() << ", " << rect.size.width << " x "
               << rect.size.height << "}";
}
