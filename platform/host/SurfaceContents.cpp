/*
 * Reads a laid-out surface by walking its trees depth first, each node before its children, in the
 * order the surface holds the trees. The walkers append to or widen a value their caller owns, so
 * results from several trees run together. Movement is judged against each tree's own instant,
 * while the timer span looks at neither instant nor pause.
 */
#include "platform/host/SurfaceContents.h"

#include <variant>

namespace {

// An empty text or an image without a system name adds nothing, yet its children are still
// visited.
void collectTexts(const LayoutNode& node, std::vector<std::string>& texts) {
    const ViewContent& content = node.view.node().content;
    if (std::holds_alternative<TextElement>(content)) {
        if (!node.text.empty()) texts.push_back(node.text);
    } else if (const auto* image = std::get_if<ImageElement>(&content); image && !image->systemName.empty()) {
        texts.push_back(image->systemName);
    }
    for (const LayoutNode& child : node.children) collectTexts(child, texts);
}

// The start is not checked: a range of 100 to 160 moves at 90, before it begins, and at 159, but
// no longer at 160. A pause time stops it whatever its value.
bool moves(const DateInterval& range, const std::optional<Date>& pauseTime, Date instant) {
    return !pauseTime && instant < range.upperBound;
}

bool hasMovingTimer(const LayoutNode& node, Date instant) {
    const ViewContent& content = node.view.node().content;
    if (const auto* text = std::get_if<TextElement>(&content);
        text && text->kind == TextElement::Kind::timer &&
        moves(text->timer.timerInterval, text->timer.pauseTime, instant))
        return true;
    // A progress view is passed no pause time, so only the end of its range stops it.
    if (const auto* progress = std::get_if<ProgressViewElement>(&content);
        progress && progress->kind == ProgressViewElement::Kind::timer &&
        moves(progress->timer.timerInterval, std::nullopt, instant))
        return true;
    for (const LayoutNode& child : node.children)
        if (hasMovingTimer(child, instant)) return true;
    return false;
}

// The result is one span that also covers gaps: 10 to 20 widened by 30 to 40 becomes 10 to 40.
void widen(std::optional<DateInterval>& span, const DateInterval& range) {
    if (!span) {
        span = range;
        return;
    }
    if (range.lowerBound < span->lowerBound) span->lowerBound = range.lowerBound;
    if (span->upperBound < range.upperBound) span->upperBound = range.upperBound;
}

void collectTimerSpan(const LayoutNode& node, std::optional<DateInterval>& span) {
    const ViewContent& content = node.view.node().content;
    if (const auto* text = std::get_if<TextElement>(&content); text && text->kind == TextElement::Kind::timer)
        widen(span, text->timer.timerInterval);
    if (const auto* progress = std::get_if<ProgressViewElement>(&content);
        progress && progress->kind == ProgressViewElement::Kind::timer)
        widen(span, progress->timer.timerInterval);
    for (const LayoutNode& child : node.children) collectTimerSpan(child, span);
}

// A button without an intent is left out, though buttons nested below it are still found.
void collectButtons(const LayoutNode& node, std::vector<SurfaceButton>& buttons) {
    if (const auto* button = std::get_if<ButtonElement>(&node.view.node().content); button && button->intent)
        buttons.push_back({node.frame, button->intent});
    for (const LayoutNode& child : node.children) collectButtons(child, buttons);
}

}  // namespace

std::vector<SurfaceButton> surfaceButtons(const LaidOutSurface& surface) {
    std::vector<SurfaceButton> buttons;
    for (const LayoutTree& tree : surface.trees) collectButtons(tree.root, buttons);
    return buttons;
}

std::vector<std::string> surfaceTexts(const LaidOutSurface& surface) {
    std::vector<std::string> texts;
    for (const LayoutTree& tree : surface.trees) collectTexts(tree.root, texts);
    return texts;
}

std::string surfaceLabel(const LaidOutSurface& surface) {
    std::string label;
    for (const std::string& text : surfaceTexts(surface)) {
        if (!label.empty()) label += ", ";
        label += text;
    }
    return label;
}

bool isTimerDriven(const LaidOutSurface& surface) {
    for (const LayoutTree& tree : surface.trees)
        if (hasMovingTimer(tree.root, tree.instant)) return true;
    return false;
}

std::optional<DateInterval> timerSpan(const LaidOutSurface& surface) {
    std::optional<DateInterval> span;
    for (const LayoutTree& tree : surface.trees) collectTimerSpan(tree.root, span);
    return span;
}
