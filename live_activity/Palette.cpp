/*
 * Chooses each colour separately between a dark and a light value; onAccent turns from near black
 * to white because the accent goes from pale to deep.
 */
#include "live_activity/Palette.h"

Palette::Palette(bool dark)
    : bg(dark ? Color::rgb8(22, 29, 32) : Color::rgb8(252, 250, 244)),
      text(dark ? Color::rgb8(242, 242, 237) : Color::rgb8(27, 36, 38)),
      sub(dark ? Color::rgb8(154, 168, 166) : Color::rgb8(102, 113, 111)),
      accent(dark ? Color::rgb8(127, 209, 192) : Color::rgb8(63, 138, 124)),
      onAccent(dark ? Color::rgb8(16, 24, 26) : Color::rgb8(255, 255, 255)) {}
