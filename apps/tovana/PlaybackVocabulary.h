#pragma once

#include "platform/host/SurfaceAccessibility.h"

// What the extension's symbols and buttons mean, in words, for the preview page: the
// buttons by the command they send ("Next episode"; the toggle by the glyph it shows,
// "Play" or "Pause"), and the symbols outside buttons by what they tell of playback.
AccessibilityVocabulary playbackVocabulary();
