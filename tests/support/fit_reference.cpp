/*
 * Decides whether a thing fits at a place by visiting the blocks its box reaches, testing each
 * line listed there and narrowing the opening by the lines crossed. The place's sector is found
 * separately, by a walk down the nodes, and handed in by the caller. Nothing is kept between
 * calls.
 */
#include "support/fit_reference.h"

#include <algorithm>
#include <climits>

namespace mixtest {

bool box_crosses(const mix::MapLine& l, int32_t left, int32_t bottom, int32_t right, int32_t top) {
  // Sharing an edge is no overlap: a box whose right side is 64 does not cross an upright line at
  // x 64.
  if (right <= l.left || left >= l.right || top <= l.bottom || bottom >= l.top) return false;
  const int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
  if (dx == 0 || dy == 0) return true;
  auto side = [&](int64_t px, int64_t py) { return (py - l.y1) * dx < dy * (px - l.x1); };
  // A rising line is tried against the top left and bottom right corners, a falling one against
  // the other two. For a line from 0,0 to 10,10 and a box of x 4 to 6, y 0 to 2, the corners 4,2
  // and 6,0 both lie below it, so it is not crossed.
  if ((dx > 0) == (dy > 0)) return side(left, top) != side(right, bottom);
  return side(right, top) != side(left, bottom);
}

std::vector<uint32_t> crossed_lines(const mix::MapGeometry& g, int32_t left, int32_t bottom, int32_t right, int32_t top) {
  std::vector<uint32_t> out;
  // Blocks are 128 units wide. The shift rounds down, so one unit before the origin is block -1,
  // not 0, and the limits below then cut it off.
  auto block = [](int64_t v, int64_t origin) { return (v - origin) >> 7; };
  const int64_t c0 = std::max<int64_t>(0, block(left, g.block_x));
  const int64_t c1 = std::min<int64_t>(g.block_cols - 1, block(right, g.block_x));
  const int64_t r0 = std::max<int64_t>(0, block(bottom, g.block_y));
  const int64_t r1 = std::min<int64_t>(g.block_rows - 1, block(top, g.block_y));
  // Four words precede the table of list offsets, one per block, row after row; each list runs to
  // 0xFFFF.
  for (int64_t r = r0; r <= r1; ++r)
    for (int64_t c = c0; c <= c1; ++c)
      for (size_t at = g.blockmap[4 + static_cast<size_t>(r * g.block_cols + c)]; g.blockmap[at] != 0xFFFF; ++at)
        if (box_crosses(g.lines[g.blockmap[at]], left, bottom, right, top)) out.push_back(g.blockmap[at]);
  return out;
}

int sector_from_root(const mix::MapGeometry& g, int64_t x, int64_t y) {
  // The root is the last node.
  uint16_t n = static_cast<uint16_t>(g.nodes.size() - 1);
  for (;;) {
    const mix::MapNode& node = g.nodes[n];
    int side;
    // A point exactly on the partition goes by its direction: side 1 when it runs up, left or
    // aslant, side 0 when it runs down or right.
    if (node.dx == 0)
      side = x <= node.x ? node.dy > 0 : node.dy < 0;
    else if (node.dy == 0)
      side = y <= node.y ? node.dx < 0 : node.dx > 0;
    else
      side = (y - node.y) * node.dx < int64_t{node.dy} * (x - node.x) ? 0 : 1;
    const uint16_t child = node.child[side];
    if (child & mix::kSubsectorBit) return g.subsector_sector[child & ~mix::kSubsectorBit];
    n = child;
  }
}

mix::Misfit reference_fit(const mix::MapGeometry& g, const mix::ThingSize& size, int32_t x, int32_t y, int sector) {
  using mix::Misfit;
  if (size.blocks == mix::Blocks::Nothing) return Misfit::None;
  int32_t floor = INT32_MIN, ceiling = INT32_MAX;
  // The first line that stops the thing decides, so the order of the blocks shows in the answer.
  for (uint32_t i : crossed_lines(g, x - size.radius, y - size.radius, x + size.radius, y + size.radius)) {
    const mix::MapLine& l = g.lines[i];
    if (l.back < 0) return Misfit::OneSided;
    if (l.flags & mix::kLineBlocking) return Misfit::Blocking;
    if (size.blocks == mix::Blocks::Monster && (l.flags & mix::kLineBlocksMonsters)) return Misfit::BlocksMonsters;
    floor = std::max<int32_t>(floor, l.open_floor);
    ceiling = std::min<int32_t>(ceiling, l.open_ceiling);
  }
  // Looked at only after the lines: a box outside the map that crosses a one-sided line gives
  // OneSided.
  if (sector < 0) return Misfit::OutsideMap;
  const mix::MapSector& s = g.sectors[static_cast<size_t>(sector)];
  // The thing's own sector narrows the opening too. With an opening of 0 to 128 and a sector of 24
  // to 120 the room is 96; a height of exactly 96 still fits.
  return std::min<int32_t>(ceiling, s.ceiling) - std::max<int32_t>(floor, s.floor) < size.height ? Misfit::NoRoom
                                                                                                   : Misfit::None;
}

}  // namespace mixtest
