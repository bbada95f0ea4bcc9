#pragma once

#include "platform/host/Surface.h"
#include "platform/ui/ButtonIntent.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What a surface shows, in words, for people who do not see its pixels: a line that
// describes everything outside its buttons, and each button with a name of its own,
// so that a page can offer the buttons as controls beside the image.
//
// Texts are read as they are shown (a countdown at the layout's instant, a cut title
// whole). Symbols are read in words, never by their names; a timer-driven progress
// view that counts down reads as the time it has left ("Time left 27:26"), any other
// as its share ("Progress 40 %").
//
// The words the platform has for a symbol are its plain meaning ("pause.fill" reads
// "Pause"). What a symbol means on one surface, and what a button does, is known to
// the app that made them; a vocabulary lets it say so.
struct AccessibilityVocabulary {
    // A button's name from its intent and the symbol its label shows (empty when it
    // shows none); an empty answer leaves the symbol's own words.
    std::function<std::string(const ButtonIntent& intent, std::string_view symbol)> buttonName;
    // A symbol shown outside any button on a surface of that kind; an empty answer
    // leaves the symbol's own words.
    std::function<std::string(SurfaceKind kind, std::string_view symbol)> symbolName;
};

struct AccessibleButton {
    Rect frame;  // in the surface's points
    std::shared_ptr<const ButtonIntent> intent;
    std::string name;
};

struct SurfaceAccessibility {
    // The parts outside the buttons, joined with ", ".
    std::string description;
    std::vector<AccessibleButton> buttons;  // in document order
    // "zh" when the description holds Chinese, else "en".
    std::string language;
};

SurfaceAccessibility describeSurface(const LaidOutSurface& surface,
                                     const AccessibilityVocabulary& vocabulary = {});

// The platform's own words for a symbol: "play.fill" reads "Play", "forward.end.fill"
// "Next"; a symbol it has no words for reads as its name's parts ("star fill" reads "Star").
std::string symbolWords(std::string_view systemName);
