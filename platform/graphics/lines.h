// The line rasteriser: one-pixel lines drawn into pixel stores, clipped without changing which
// pixels a line has.
#pragma once

#include "pixels.h"

#include <cstdint>

namespace pf {

// A one-pixel line from (x1, y1) towards (x2, y2): the start point is drawn, the end point is
// not; only pixels inside `clip` (which lies inside the store) change.
void drawLine(PixelStore &store, int x1, int y1, int x2, int y2, const PixelRect &clip, uint32_t value);

} // namespace pf
