/*
 * Folds one modifier node into a set of environment values by testing its content against the
 * modifier types that set one. A match overwrites its field outright, so callers have to go from
 * the outermost modifier inwards for the innermost setting to win.
 */
#include "platform/ui/ViewEnvironment.h"

bool applyEnvironmentModifier(const ViewNode& node, EnvironmentValues& environment) {
    const ViewContent& content = node.content;
    if (const auto* font = std::get_if<FontModifier>(&content)) {
        environment.font = font->font;
    } else if (const auto* style = std::get_if<ForegroundStyleModifier>(&content)) {
        environment.foregroundStyle = style->color;
    } else if (const auto* limit = std::get_if<LineLimitModifier>(&content)) {
        // An empty limit is copied too: with 2 set outside and none inside, the content ends up
        // with no limit.
        environment.lineLimit = limit->lineLimit;
    } else if (const auto* alignment = std::get_if<MultilineTextAlignmentModifier>(&content)) {
        environment.multilineTextAlignment = alignment->alignment;
    } else if (const auto* tint = std::get_if<TintModifier>(&content)) {
        environment.tint = tint->color;
    } else if (const auto* progressStyle = std::get_if<ProgressViewStyleModifier>(&content)) {
        environment.progressViewStyle = progressStyle->style;
    } else if (const auto* buttonStyle = std::get_if<ButtonStyleModifier>(&content)) {
        environment.buttonStyle = buttonStyle->style;
    } else if (const auto* family = std::get_if<WidgetFamilyModifier>(&content)) {
        environment.widgetFamily = family->family;
    } else {
        return false;
    }
    return true;
}
