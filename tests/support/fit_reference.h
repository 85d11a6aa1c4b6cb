// The fit check as the game makes it, written plainly: every line of every
// block of its grid the box touches, in order, and the node walk from the
// root. What the fast check must agree with.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/fit.h"
#include "engine/thingsize.h"
#include "wad/geometry.h"

namespace mixtest {

// The game's test of a box against a line: their boxes overlap, and the
// line is level or upright or has the box's far corners on its two sides.
bool box_crosses(const mix::MapLine& l, int32_t left, int32_t bottom, int32_t right, int32_t top);
// The lines of the game's grid (g.block_cols > 0) the box crosses, in the
// order of its blocks, with repeats.
std::vector<uint32_t> crossed_lines(const mix::MapGeometry& g, int32_t left, int32_t bottom, int32_t right, int32_t top);
// The sector of a point by the node walk from the root (g has a tree).
int sector_from_root(const mix::MapGeometry& g, int64_t x, int64_t y);
// The check on the game's grid, with the place's sector given: the first
// crossed line that stops the thing, else the room the opening leaves.
mix::Misfit reference_fit(const mix::MapGeometry& g, const mix::ThingSize& size, int32_t x, int32_t y, int sector);

}  // namespace mixtest
