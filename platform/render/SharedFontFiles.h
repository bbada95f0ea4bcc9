#pragma once

#include <cstddef>

// How many font files are mapped now for harfbuzz and FreeType together (see
// SharedFontFiles.cpp: each file is mapped once however many faces read it).
std::size_t sharedFontFileCount();

// On (the default), every font file harfbuzz or FreeType opens from now on is mapped
// once for both. Off, each opens its files the way it does by itself and FreeType's
// faces keep their own `generic` slot; faces opened before keep their mapping. For a
// program to set before it draws, when a library update breaks the sharing.
void setSharedFontFilesEnabled(bool enabled);
bool sharedFontFilesEnabled();
