#pragma once

#include "platform/foundation/Data.h"

#include <cairo.h>

// The host's pictures as the window paints them: an 8-bit RGBA PNG, not interlaced (as
// the host encodes every surface), read straight into a cairo image surface with its
// colours premultiplied by alpha, as cairo's own PNG reader gives them. The window reads
// several such pictures a second while something moves, so they are inflated whole
// with libdeflate and unfiltered in one pass, without libpng's per-row calls: the
// filters work a pixel at a time (SSE2 where there is), opaque pixels are turned into
// cairo's four at a time, and a thread keeps its buffers from one picture to the next.
//
// Returns null for anything else (another depth or colour type, interlacing, a picture
// cut short or too large): the caller then reads it with cairo's reader.
cairo_surface_t* decodeRgbaPng(const Data& png);

// Any PNG, read by cairo's own reader; null when it does not decode.
cairo_surface_t* decodePngWithCairo(const Data& png);

// A PNG as the window paints it: the host's pictures the quick way, anything else by
// cairo's reader; null when it does not decode.
cairo_surface_t* decodePng(const Data& png);
