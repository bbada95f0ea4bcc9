#pragma once

#include "platform/host/Surface.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a laid-out surface shows, read from its trees rather than its pixels: the
// texts and symbols in document order, for accessible labels and for tools that check
// what is on screen without looking at images.
//
// A text contributes the string it shows at the layout's instant (a countdown's
// current value, a cut title whole); a symbol contributes its name ("pause.fill").
std::vector<std::string> surfaceTexts(const LaidOutSurface& surface);

// The texts joined into one line: "第 88 集, 慢谈林间, backward.fill, pause.fill, forward.fill".
std::string surfaceLabel(const LaidOutSurface& surface);

// Whether something on the surface moves by itself after its tree's instant: a timer
// text or a timer progress view that is not paused and whose range has not run out.
// A surface that is not timer-driven looks the same at every later instant.
bool isTimerDriven(const LaidOutSurface& surface);

// The span of time the surface's timer-driven views cover: from the earliest start of
// their ranges to the latest end, whether they still move or not; none on a surface
// without them, which looks the same at every instant.
std::optional<DateInterval> timerSpan(const LaidOutSurface& surface);

// A button on a surface: its box in the surface's points and the intent it holds.
struct SurfaceButton {
    Rect frame;
    std::shared_ptr<const ButtonIntent> intent;
};

// The buttons of a surface in document order, so that a tool or a page can aim at one
// ("the next button") without knowing the layout.
std::vector<SurfaceButton> surfaceButtons(const LaidOutSurface& surface);
