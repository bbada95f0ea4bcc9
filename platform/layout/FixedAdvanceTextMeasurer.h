#pragma once

#include "platform/layout/TextMeasurer.h"

#include <atomic>
#include <cstddef>

// A text measurer with metrics that never change, so layout tests can hold exact
// numbers: every narrow character (ASCII and most scripts) advances 0.6 of the font
// size, every wide one (Chinese, Japanese, Korean, full-width forms) 1.0, and every
// line is 1.2 of the size high.
//
// Lines break after spaces and between any two wide characters, and inside a word
// that is wider than the line on its own. With a line limit the last line shown
// holds the rest of its paragraph cut at the width with "…". It counts its calls, so
// tests can see how often layout measures.
class FixedAdvanceTextMeasurer : public TextMeasurer {
public:
    static constexpr double narrowAdvance = 0.6;
    static constexpr double wideAdvance = 1.0;
    static constexpr double lineHeight = 1.2;
    static constexpr double ascent = 0.95;  // from the top of a line to its baseline

    MeasuredText measure(const TextMeasureRequest& request) const override;

    std::size_t measureCount() const { return m_count.load(); }
    void resetMeasureCount() { m_count = 0; }

private:
    mutable std::atomic<std::size_t> m_count{0};
};
