#include "engine/fit.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace mix {

namespace {

// The node tree's side test: 0 in front of the partition, 1 behind or on it.
inline int node_side(const MapNode& node, int64_t px, int64_t py) {
  if (node.dx == 0) return px <= node.x ? node.dy > 0 : node.dy < 0;
  if (node.dy == 0) return py <= node.y ? node.dx < 0 : node.dx > 0;
  return (py - node.y) * node.dx < node.dy * (px - node.x) ? 0 : 1;
}

}  // namespace

const char* misfit_text(Misfit m) {
  switch (m) {
    case Misfit::None: return "fits";
    case Misfit::OutsideMap: return "stands outside the map";
    case Misfit::OneSided: return "crosses a wall";
    case Misfit::Blocking: return "crosses a line that blocks everything";
    case Misfit::BlocksMonsters: return "crosses a line that blocks monsters";
    case Misfit::NoRoom: return "has too little room above the floor";
  }
  return "?";
}

FitMap::FitMap(const MapGeometry& g) : g_(g) {
  if (g.block_cols > 0 && !g.nodes.empty())
    block_node_.assign(static_cast<size_t>(g.block_cols) * static_cast<size_t>(g.block_rows), kUnknown);
  if (g.block_cols > 0) filter_.assign(static_cast<size_t>(g.block_cols) * static_cast<size_t>(g.block_rows), kUnknown);
  // With the game's own grid and node tree there is nothing to build.
  if (g.lines.empty() || (g.block_cols > 0 && !g.nodes.empty())) return;
  int32_t min_x = g.lines[0].x1, max_x = min_x, min_y = g.lines[0].y1, max_y = min_y;
  for (const MapLine& l : g.lines) {
    min_x = std::min({min_x, l.x1, l.x2});
    max_x = std::max({max_x, l.x1, l.x2});
    min_y = std::min({min_y, l.y1, l.y2});
    max_y = std::max({max_y, l.y1, l.y2});
  }
  org_x_ = min_x;
  org_y_ = min_y;
  cols_ = (max_x - min_x) / kCell + 1;
  rows_ = (max_y - min_y) / kCell + 1;
  start_.assign(static_cast<size_t>(cols_) * static_cast<size_t>(rows_) + 1, 0);
  // Each line goes into the cells of every row band it passes, over the
  // columns it spans in that band, one more on each side: a superset.
  auto each_cell = [&](const MapLine& l, auto&& put) {
    int r0 = cell_row(std::min(l.y1, l.y2)), r1 = cell_row(std::max(l.y1, l.y2));
    int b0 = cell_col(std::min(l.x1, l.x2)), b1 = cell_col(std::max(l.x1, l.x2));
    if ((r1 - r0 + 1) * (b1 - b0 + 1) <= 16) {
      // Most lines are short: the cells of their box will do.
      for (int r = r0; r <= r1; ++r)
        for (int c = b0; c <= b1; ++c) put(cell(c, r));
      return;
    }
    for (int r = r0; r <= r1; ++r) {
      double xa, xb;
      if (l.y1 == l.y2) {
        xa = l.x1;
        xb = l.x2;
      } else {
        double y_lo = std::max<double>(std::min(l.y1, l.y2), org_y_ + double{kCell} * r);
        double y_hi = std::min<double>(std::max(l.y1, l.y2), org_y_ + double{kCell} * (r + 1));
        double t = static_cast<double>(l.x2 - l.x1) / (l.y2 - l.y1);
        xa = l.x1 + (y_lo - l.y1) * t;
        xb = l.x1 + (y_hi - l.y1) * t;
      }
      int c0 = std::max(0, static_cast<int>(std::floor((std::min(xa, xb) - org_x_) / kCell)) - 1);
      int c1 = std::min(cols_ - 1, static_cast<int>(std::floor((std::max(xa, xb) - org_x_) / kCell)) + 1);
      for (int c = c0; c <= c1; ++c) put(cell(c, r));
    }
  };
  for (const MapLine& l : g.lines) each_cell(l, [&](size_t c) { ++start_[c + 1]; });
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  lines_.resize(start_.back());
  std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
  for (uint32_t i = 0; i < g.lines.size(); ++i) each_cell(g.lines[i], [&](size_t c) { lines_[fill[c]++] = i; });
  if (g.block_cols == 0) filter_.assign(start_.size() - 1, kUnknown);
}

uint32_t FitMap::build_filter(size_t block, int32_t x0, int32_t y0) const {
  const uint16_t* words_at = nullptr;
  const uint32_t* cells_at = nullptr;
  size_t n = 0;
  if (g_.block_cols > 0) {
    words_at = g_.blockmap.data() + g_.blockmap[4 + block];
    while (words_at[n] != 0xFFFF) ++n;
  } else {
    cells_at = lines_.data() + start_[block];
    n = start_[block + 1] - start_[block];
  }
  if (n > kLongList) return filter_[block] = kLong;
  const size_t at = filters_.size(), groups = (n + 7) / 8;
  filters_.resize(at + 1 + 4 * groups, 0);
  uint64_t* const p = filters_.data() + at;
  p[0] = n;
  for (size_t j = 0; j < n; ++j) {
    const MapLine& l = g_.lines[words_at != nullptr ? words_at[j] : cells_at[j]];
    uint64_t* const w = p + 1 + 4 * (j >> 3);
    const int shift = 8 * static_cast<int>(j & 7);
    w[0] |= static_cast<uint64_t>(fit_detail::step_past(l.left, x0)) << shift;
    w[1] |= static_cast<uint64_t>(0x80 | fit_detail::step_up(l.right, x0 - kReach)) << shift;
    w[2] |= static_cast<uint64_t>(fit_detail::step_past(l.bottom, y0)) << shift;
    w[3] |= static_cast<uint64_t>(0x80 | fit_detail::step_up(l.top, y0 - kReach)) << shift;
  }
  // The padding's lower sides are past every box's upper step, its upper
  // sides before every lower step.
  for (size_t j = n; j < 8 * groups; ++j) {
    uint64_t* const w = p + 1 + 4 * (j >> 3);
    const int shift = 8 * static_cast<int>(j & 7);
    w[0] |= uint64_t{127} << shift;
    w[1] |= uint64_t{0x80} << shift;
    w[2] |= uint64_t{127} << shift;
    w[3] |= uint64_t{0x80} << shift;
  }
  return filter_[block] = static_cast<uint32_t>(at);
}

// Cells are 128 units: a shift, which rounds down below the origin too.
int FitMap::cell_col(int32_t x) const { return static_cast<int>((int64_t{x} - org_x_) >> kCellShift); }
int FitMap::cell_row(int32_t y) const { return static_cast<int>((int64_t{y} - org_y_) >> kCellShift); }

// The deepest node (or subsector) from n down whose partitions all leave
// the box (corners included) on one side. The side test is linear in the
// point (or a step in one coordinate), so the two corners where it is
// least and most settle it for the whole box.
uint32_t FitMap::descend(uint32_t n, int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
  while (!(n & kSubsectorBit)) {
    const MapNode& node = g_.nodes[n];
    const int side = node_side(node, node.dy > 0 ? x1 : x0, node.dx < 0 ? y1 : y0);
    if (node_side(node, node.dy > 0 ? x0 : x1, node.dx < 0 ? y0 : y1) != side) break;
    n = node.child[side];
  }
  return n;
}

// Where the walk of a point in a block whose node is not known yet starts:
// the root the first time, then the block's node, worked out the second
// time the block is met, so that a place met once walks from the root.
uint32_t FitMap::block_walk_start(size_t block) const {
  uint32_t& slot = block_node_[block];
  const uint32_t root = static_cast<uint32_t>(g_.nodes.size() - 1);
  if (slot == kUnknown) {
    slot = kSeen;
    return root;
  }
  const int64_t x0 = int64_t{g_.block_x} + int64_t{kCell} * static_cast<int64_t>(block % static_cast<size_t>(g_.block_cols));
  const int64_t y0 = int64_t{g_.block_y} + int64_t{kCell} * static_cast<int64_t>(block / static_cast<size_t>(g_.block_cols));
  slot = static_cast<uint32_t>(starts_.size());
  starts_.resize(starts_.size() + 1 + kCellsPerBlock, kUnknown);
  return starts_[slot] = descend(root, x0, y0, x0 + kCell - 1, y0 + kCell - 1);
}

int FitMap::sector_at(int32_t px, int32_t py) const {
  if (!g_.nodes.empty()) {
    // As the game does: down the node tree to a subsector, from the node
    // the point's block leads to when it lies in the grid.
    uint32_t n = static_cast<uint32_t>(g_.nodes.size() - 1);
    if (g_.block_cols > 0) {
      // In quarter blocks, as the cells are.
      const int64_t qx = (int64_t{px} - g_.block_x) >> (kCellShift - 2), qy = (int64_t{py} - g_.block_y) >> (kCellShift - 2);
      const int64_t col = qx >> 2, row = qy >> 2;
      if (col >= 0 && col < g_.block_cols && row >= 0 && row < g_.block_rows) {
        const size_t b = static_cast<size_t>(row) * static_cast<size_t>(g_.block_cols) + static_cast<size_t>(col);
        const uint32_t slot = block_node_[b];
        if (slot >= kSeen) {
          n = block_walk_start(b);
        } else if (n = starts_[slot]; !(n & kSubsectorBit)) {
          // The cell's node the second time it is met.
          uint32_t& cell = starts_[slot + 1 + static_cast<size_t>((qy & 3) * 4 + (qx & 3))];
          if (cell < kSeen) {
            n = cell;
          } else if (cell == kUnknown) {
            cell = kSeen;
          } else {
            constexpr int64_t kQuarter = kCell / 4;
            const int64_t cx = int64_t{g_.block_x} + qx * kQuarter, cy = int64_t{g_.block_y} + qy * kQuarter;
            n = cell = descend(n, cx, cy, cx + kQuarter - 1, cy + kQuarter - 1);
          }
        }
      }
    }
    while (!(n & kSubsectorBit)) n = g_.nodes[n].child[node_side(g_.nodes[n], px, py)];
    return g_.subsector_sector[n & ~uint32_t{kSubsectorBit}];
  }
  if (cols_ == 0) return -1;
  int row = cell_row(py);
  if (row < 0 || row >= rows_) return -1;
  // The nearest crossing of the ray y = py + e, x >= px: its x as num / den
  // (den > 0), ties broken by where the lines run just above py.
  const MapLine* best = nullptr;
  int64_t best_num = 0, best_den = 1, best_sdx = 0, best_sdy = 1;
  for (int c = std::max(0, cell_col(px)); c < cols_; ++c) {
    for (const uint32_t* it = cell_begin(c, row); it != cell_end(c, row); ++it) {
      const MapLine& l = g_.lines[*it];
      if ((l.y1 > py) == (l.y2 > py)) continue;
      int64_t den = l.y2 - l.y1, sdx = l.x2 - l.x1;
      int64_t num = int64_t{l.x1} * den + (int64_t{py} - l.y1) * sdx;
      int64_t sdy = den;
      if (den < 0) {
        num = -num;
        den = -den;
        sdx = -sdx;
        sdy = -sdy;
      }
      if (num < int64_t{px} * den) continue;
      if (best != nullptr) {
        int64_t a = num * best_den, b = best_num * den;
        if (a > b || (a == b && sdx * best_sdy >= best_sdx * sdy)) continue;
      }
      best = &l;
      best_num = num;
      best_den = den;
      best_sdx = sdx;
      best_sdy = sdy;
    }
    // A line met further on crosses in a later cell.
    if (best != nullptr && best_num < (int64_t{org_x_} + int64_t{kCell} * (c + 1)) * best_den) break;
  }
  if (best == nullptr) return -1;
  // Seen from the west, a line that runs north has the point behind it.
  return best->y2 > best->y1 ? best->back : best->front;
}

namespace {

// What the lines the box crosses say, in the game's order: the first that
// stops the thing, else None with the opening they leave (floor raised,
// ceiling lowered from the values given).
Misfit crossed(const FitMap& map, const ThingSize& size, int32_t x, int32_t y, int32_t& floor, int32_t& ceiling) {
  const MapGeometry& g = map.geometry();
  const int32_t left = x - size.radius, right = x + size.radius, bottom = y - size.radius, top = y + size.radius;
  const bool monster = size.blocks == Blocks::Monster;
  Misfit found = Misfit::None;
  map.each_line_near(left, bottom, right, top, [&](uint32_t i) __attribute__((always_inline)) {
    const MapLine& l = g.lines[i];
    // Without branches on what the lines' mixed shapes mispredict; the
    // crossings are few. A level or upright line the box overlaps runs
    // between its corners; another one does when the box's far corners lie
    // on two sides of it.
    const int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    const bool apart = (right <= l.left) | (left >= l.right) | (top <= l.bottom) | (bottom >= l.top);
    const bool rising = (dx > 0) == (dy > 0);
    const int64_t ax = rising ? left : right, bx = rising ? right : left;
    const bool side_a = (int64_t{top} - l.y1) * dx < dy * (ax - l.x1);
    const bool side_b = (int64_t{bottom} - l.y1) * dx < dy * (bx - l.x1);
    if (apart | ((dx != 0) & (dy != 0) & (side_a == side_b))) return true;
    if (l.back < 0) {
      found = Misfit::OneSided;
    } else if (l.flags & kLineBlocking) {
      found = Misfit::Blocking;
    } else if (monster && (l.flags & kLineBlocksMonsters)) {
      found = Misfit::BlocksMonsters;
    } else {
      ceiling = std::min<int32_t>(ceiling, l.open_ceiling);
      floor = std::max<int32_t>(floor, l.open_floor);
      return true;
    }
    return false;
  });
  return found;
}

}  // namespace

Misfit fit_check(const FitMap& map, const ThingSize& size, int32_t x, int32_t y) {
  int sector = kSectorUnknown;
  return fit_check_finding_sector(map, size, x, y, sector);
}

Misfit fit_check(const FitMap& map, const ThingSize& size, int32_t x, int32_t y, int sector) {
  if (size.blocks == Blocks::Nothing) return Misfit::None;
  return fit_check_finding_sector(map, size, x, y, sector);
}

Misfit fit_check_finding_sector(const FitMap& map, const ThingSize& size, int32_t x, int32_t y, int& sector) {
  if (size.blocks == Blocks::Nothing) return Misfit::None;
  // A line the box crosses says more than the sector: a place on a wall is
  // first of all on a wall.
  int32_t floor = INT32_MIN, ceiling = INT32_MAX;
  if (Misfit found = crossed(map, size, x, y, floor, ceiling); found != Misfit::None) return found;
  if (sector == kSectorUnknown) sector = map.sector_at(x, y);
  if (sector < 0) return Misfit::OutsideMap;
  const MapSector& s = map.geometry().sectors[static_cast<size_t>(sector)];
  return std::min<int32_t>(ceiling, s.ceiling) - std::max<int32_t>(floor, s.floor) < size.height ? Misfit::NoRoom
                                                                                                   : Misfit::None;
}

}  // namespace mix
