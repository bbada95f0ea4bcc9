#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The pixels of a rectangle of an X window, as the X server holds them, 0xRRGGBB a
// pixel, rows top to bottom; none when the display or the window cannot be read.
// Kept apart from the tests: X11's headers define names that clash with GoogleTest's.
std::optional<std::vector<std::uint32_t>> captureWindow(const std::string& display, unsigned long window,
                                                        int x, int y, int width, int height);
