#include "engine/fit.h"

#include <algorithm>
#include <cmath>

namespace mix {

namespace {

// The game's side test: 0 in front (to the right), 1 behind or on the line.
int point_side(const MapLine& l, int64_t x, int64_t y) {
  int64_t ldx = l.x2 - l.x1, ldy = l.y2 - l.y1;
  if (ldx == 0) return x <= l.x1 ? ldy > 0 : ldy < 0;
  if (ldy == 0) return y <= l.y1 ? ldx < 0 : ldx > 0;
  int64_t left = ldy * (x - l.x1), right = (y - l.y1) * ldx;
  return right < left ? 0 : 1;
}

// The game's box test: the side the whole box is on, or -1 when the line
// passes between its corners.
int box_side(const MapLine& l, int64_t left, int64_t bottom, int64_t right, int64_t top) {
  int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
  int p1, p2;
  if (dy == 0) {
    p1 = top > l.y1;
    p2 = bottom > l.y1;
    if (dx < 0) {
      p1 ^= 1;
      p2 ^= 1;
    }
  } else if (dx == 0) {
    p1 = right < l.x1;
    p2 = left < l.x1;
    if (dy < 0) {
      p1 ^= 1;
      p2 ^= 1;
    }
  } else if ((dx > 0) == (dy > 0)) {
    p1 = point_side(l, left, top);
    p2 = point_side(l, right, bottom);
  } else {
    p1 = point_side(l, right, top);
    p2 = point_side(l, left, bottom);
  }
  return p1 == p2 ? p1 : -1;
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
}

// Cells are 128 units: a shift, which rounds down below the origin too.
int FitMap::cell_col(int32_t x) const { return static_cast<int>((int64_t{x} - org_x_) >> kCellShift); }
int FitMap::cell_row(int32_t y) const { return static_cast<int>((int64_t{y} - org_y_) >> kCellShift); }

const std::vector<uint32_t>& FitMap::lines_near(int32_t left, int32_t bottom, int32_t right, int32_t top,
                                                std::vector<uint32_t>& out) const {
  out.clear();
  if (g_.block_cols > 0) {
    // The blocks the game itself looks in.
    auto block = [](int32_t v, int32_t origin) { return static_cast<int>((int64_t{v} - origin) >> kCellShift); };
    int c0 = std::max(0, block(left, g_.block_x)), c1 = std::min(g_.block_cols - 1, block(right, g_.block_x));
    int r0 = std::max(0, block(bottom, g_.block_y)), r1 = std::min(g_.block_rows - 1, block(top, g_.block_y));
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        for (size_t at = g_.blockmap[4 + static_cast<size_t>(r) * static_cast<size_t>(g_.block_cols) +
                                     static_cast<size_t>(c)];
             g_.blockmap[at] != 0xFFFF; ++at)
          out.push_back(g_.blockmap[at]);
    return out;
  }
  if (cols_ == 0) return out;
  int c0 = std::max(0, cell_col(left)), c1 = std::min(cols_ - 1, cell_col(right));
  int r0 = std::max(0, cell_row(bottom)), r1 = std::min(rows_ - 1, cell_row(top));
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) out.insert(out.end(), cell_begin(c, r), cell_end(c, r));
  return out;
}

int FitMap::sector_at(int32_t px, int32_t py) const {
  if (!g_.nodes.empty()) {
    // As the game does: down the node tree to a subsector.
    uint16_t n = static_cast<uint16_t>(g_.nodes.size() - 1);
    for (;;) {
      const MapNode& node = g_.nodes[n];
      int side;
      if (node.dx == 0)
        side = px <= node.x ? node.dy > 0 : node.dy < 0;
      else if (node.dy == 0)
        side = py <= node.y ? node.dx < 0 : node.dx > 0;
      else
        side = (int64_t{py} - node.y) * node.dx < int64_t{node.dy} * (int64_t{px} - node.x) ? 0 : 1;
      uint16_t c = node.child[side];
      if (c & kSubsectorBit) return g_.subsector_sector[c & ~kSubsectorBit];
      n = c;
    }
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

Misfit fit_check(const FitMap& map, const ThingSize& size, int32_t x, int32_t y) {
  if (size.blocks == Blocks::Nothing) return Misfit::None;
  const MapGeometry& g = map.geometry();
  // A line the box crosses says more than the sector: a place on a wall is
  // first of all on a wall.
  int sector = map.sector_at(x, y);
  int32_t floor = 0, ceiling = 0;
  if (sector >= 0) {
    floor = g.sectors[static_cast<size_t>(sector)].floor;
    ceiling = g.sectors[static_cast<size_t>(sector)].ceiling;
  }
  const int32_t left = x - size.radius, right = x + size.radius, bottom = y - size.radius, top = y + size.radius;
  thread_local std::vector<uint32_t> near;
  for (uint32_t i : map.lines_near(left, bottom, right, top, near)) {
    const MapLine& l = g.lines[i];
    if (right <= std::min(l.x1, l.x2) || left >= std::max(l.x1, l.x2) || top <= std::min(l.y1, l.y2) ||
        bottom >= std::max(l.y1, l.y2))
      continue;
    if (box_side(l, left, bottom, right, top) != -1) continue;
    if (l.back < 0) return Misfit::OneSided;
    if (l.flags & kLineBlocking) return Misfit::Blocking;
    if (size.blocks == Blocks::Monster && (l.flags & kLineBlocksMonsters)) return Misfit::BlocksMonsters;
    const MapSector& f = g.sectors[static_cast<size_t>(l.front)];
    const MapSector& b = g.sectors[static_cast<size_t>(l.back)];
    ceiling = std::min<int32_t>(ceiling, std::min(f.ceiling, b.ceiling));
    floor = std::max<int32_t>(floor, std::max(f.floor, b.floor));
  }
  if (sector < 0) return Misfit::OutsideMap;
  return ceiling - floor < size.height ? Misfit::NoRoom : Misfit::None;
}

}  // namespace mix
