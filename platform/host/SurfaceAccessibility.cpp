/*
 * Puts a laid-out surface into words by walking its trees and sorting what it finds into two
 * lists: spoken parts and named buttons. A button with an intent takes its whole label with it, so
 * nothing inside it is repeated in the description. For names, the app's vocabulary is asked first
 * and the platform's own symbol words are the fallback. The parts of all trees are then joined
 * into one line, and the language is judged from that finished line.
 */
#include "platform/host/SurfaceAccessibility.h"

#include "platform/layout/ProgressFraction.h"
#include "platform/layout/TimerText.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <variant>

namespace {

// The state of one walk over one tree. Surface and vocabulary are borrowed, while parts and
// buttons fill up in the order the nodes are met.
struct Walk {
    const LaidOutSurface& surface;
    const AccessibilityVocabulary& vocabulary;
    Date instant;
    std::vector<std::string> parts;
    std::vector<AccessibleButton> buttons;
};

// The first symbol inside a button's label, which names what it does.
std::string firstSymbol(const LayoutNode& node) {
    // Looks at the node itself before its children, depth first, so the earliest named symbol
    // wins. Images without a system name are passed over, and an empty result means there is no
    // symbol.
    if (const auto* image = std::get_if<ImageElement>(&node.view.node().content);
        image && !image->systemName.empty())
        return image->systemName;
    for (const LayoutNode& child : node.children)
        if (std::string found = firstSymbol(child); !found.empty()) return found;
    return {};
}

// The texts of a label, for a button that shows no symbol.
void collectTexts(const LayoutNode& node, std::string& out) {
    // Uses the node's laid-out text rather than the element's source. Texts are joined by a space,
    // so "Skip" and "15" give "Skip 15".
    if (std::holds_alternative<TextElement>(node.view.node().content) && !node.text.empty())
        out += (out.empty() ? "" : " ") + node.text;
    for (const LayoutNode& child : node.children) collectTexts(child, out);
}

std::string progressWords(const ProgressViewElement& progress, Date instant) {
    // Only a timer that counts down is read as time left. One that counts up, or a plain value, is
    // read as a share rounded to a whole percent: 0.404 gives "Progress 40 %".
    if (progress.kind == ProgressViewElement::Kind::timer && progress.timer.countsDown) {
        const TimerTextOptions countdown{.timerInterval = progress.timer.timerInterval,
                                         .pauseTime = std::nullopt,
                                         .countsDown = true,
                                         .showsHours = true};
        return "Time left " + timerText(countdown, instant);
    }
    return "Progress " +
           std::to_string(static_cast<int>(std::lround(progressFraction(progress, instant) * 100))) + " %";
}

void walk(const LayoutNode& node, Walk& state) {
    const ViewContent& content = node.view.node().content;
    // A button without an intent is not listed; its label is read into the description like other
    // content.
    if (const auto* button = std::get_if<ButtonElement>(&content); button && button->intent) {
        const std::string symbol = firstSymbol(node);
        // Names are tried in order until one is not empty: the vocabulary, the symbol's words, the
        // label's texts, the intent's type name. The vocabulary's functions may be unset, and
        // calling an empty std::function would throw, hence the test.
        std::string name =
            state.vocabulary.buttonName ? state.vocabulary.buttonName(*button->intent, symbol) : "";
        if (name.empty() && !symbol.empty()) name = symbolWords(symbol);
        if (name.empty()) collectTexts(node, name);
        if (name.empty()) name = button->intent->intentTypeName();
        state.buttons.push_back({node.frame, button->intent, std::move(name)});
        // Returning here keeps the label out of the description, and also means that a button
        // nested in this one is not listed.
        return;
    }
    if (std::holds_alternative<TextElement>(content)) {
        if (!node.text.empty()) state.parts.push_back(node.text);
    } else if (const auto* image = std::get_if<ImageElement>(&content); image && !image->systemName.empty()) {
        std::string name = state.vocabulary.symbolName
                               ? state.vocabulary.symbolName(state.surface.kind, image->systemName)
                               : "";
        state.parts.push_back(name.empty() ? symbolWords(image->systemName) : std::move(name));
    } else if (const auto* progress = std::get_if<ProgressViewElement>(&content)) {
        state.parts.push_back(progressWords(*progress, state.instant));
    }
    for (const LayoutNode& child : node.children) walk(child, state);
}

// Whether UTF-8 text holds a CJK ideograph, kana or a full-width form.
bool holdsChinese(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence. For E4 B8 AD it is 3: the lead
        // contributes 4, the next two bytes 0x38 and 0x2D, which makes 0x4E2D and falls in the
        // first range below. The text is taken to be valid UTF-8.
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        // A sequence cut off at the end of the text stops the scan, so no byte past the end is
        // read.
        if (i + length > text.size()) break;
        std::uint32_t code = byte & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if ((code >= 0x3000 && code <= 0x9FFF) || (code >= 0xF900 && code <= 0xFAFF) ||
            (code >= 0xFF00 && code <= 0xFFEF) || (code >= 0x20000 && code <= 0x2FFFF))
            return true;
        i += length;
    }
    return false;
}

}  // namespace

// The fixed table goes first, because names such as "backward.end.fill" would otherwise be read by
// their parts, as "Backward end".
std::string symbolWords(std::string_view systemName) {
    static const std::pair<std::string_view, std::string_view> words[] = {
        {"play.fill", "Play"},
        {"pause.fill", "Pause"},
        {"backward.fill", "Back"},
        {"forward.fill", "Forward"},
        {"backward.end.fill", "Previous"},
        {"forward.end.fill", "Next"},
        {"waveform", "Audio"},
        {"dot.radiowaves.left.and.right", "Live"},
    };
    for (const auto& [name, word] : words)
        if (name == systemName) return std::string(word);
    // "star.fill" reads "Star": the parts of the name, without the style suffixes.
    std::string out;
    std::size_t start = 0;
    while (start <= systemName.size()) {
        // When no dot is left, find returns npos and the minimum turns it into the end of the
        // name. For "star.fill" the parts are "star" and "fill"; start then becomes 10, past the
        // size of 9, and the loop ends.
        const std::size_t dot = std::min(systemName.find('.', start), systemName.size());
        const std::string_view part = systemName.substr(start, dot - start);
        if (!part.empty() && part != "fill" && part != "circle" && part != "square") {
            if (!out.empty()) out += ' ';
            out += part;
        }
        start = dot + 1;
    }
    // Raises only the first letter, and only in ASCII, so the result does not depend on the
    // locale.
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

SurfaceAccessibility describeSurface(const LaidOutSurface& surface,
                                     const AccessibilityVocabulary& vocabulary) {
    SurfaceAccessibility result;
    for (const LayoutTree& tree : surface.trees) {
        // A fresh state per tree, because progress is worded at the instant that tree was laid out
        // for.
        Walk state{surface, vocabulary, tree.instant, {}, {}};
        walk(tree.root, state);
        for (std::string& part : state.parts) {
            if (!result.description.empty()) result.description += ", ";
            result.description += part;
        }
        for (AccessibleButton& button : state.buttons) result.buttons.push_back(std::move(button));
    }
    // A surface with no parts has an empty description and so reports "en".
    result.language = holdsChinese(result.description) ? "zh" : "en";
    return result;
}
