#pragma once

#include <cstddef>

// How many font files are mapped now for harfbuzz and FreeType together (see
// SharedFontFiles.cpp: each file is mapped once however many faces read it).
std::size_t sharedFontFileCount();
