// Whether a thing of a given size can stand at a place of a map: the test
// the game makes before it lets a thing move, without the other things.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "engine/thingsize.h"
#include "wad/geometry.h"

namespace mix {

enum class Misfit : uint8_t {
  None,
  OutsideMap,      // the place lies in no sector
  OneSided,        // the box crosses a wall
  Blocking,        // ... a line that blocks everything
  BlocksMonsters,  // ... a line that blocks monsters
  NoRoom,          // less room between floor and ceiling than the height
};
// A short text for each ("crosses a wall", ...).
const char* misfit_text(Misfit m);

// A map's lines sorted into square cells, so that a check looks only at
// the lines near its place.
class FitMap {
 public:
  explicit FitMap(const MapGeometry& g);
  const MapGeometry& geometry() const { return g_; }
  // The sector the point lies in (a ray to the east, the nearest line it
  // meets, the side of that line the point is on); -1 outside every sector.
  int sector_at(int32_t x, int32_t y) const;
  // Calls f with the number of each line that may touch the box, in the
  // order of its blocks (with repeats), until f returns false.
  template <class F>
  void each_line_near(int32_t left, int32_t bottom, int32_t right, int32_t top, F&& f) const;


 private:
  static constexpr int kCellShift = 7;
  static constexpr int32_t kCell = 1 << kCellShift;
  static constexpr uint32_t kUnknown = 0xFFFFFFFF, kSeen = 0xFFFFFFFE;
  int cell_col(int32_t x) const;
  int cell_row(int32_t y) const;
  const uint32_t* cell_begin(int col, int row) const { return lines_.data() + start_[cell(col, row)]; }
  const uint32_t* cell_end(int col, int row) const { return lines_.data() + start_[cell(col, row) + 1]; }
  size_t cell(int col, int row) const { return static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col); }
  uint32_t block_start(size_t block) const;
  const MapGeometry& g_;
  int32_t org_x_ = 0, org_y_ = 0;
  int cols_ = 0, rows_ = 0;
  std::vector<uint32_t> start_;  // cells + 1 offsets into lines_
  std::vector<uint32_t> lines_;
  // Per block of the game's grid, where the node walk of a point in it may
  // start: the deepest node (or subsector) whose whole block lies on one
  // side of every partition above it. Filled as blocks are met again.
  mutable std::vector<uint32_t> block_node_;
};

template <class F>
void FitMap::each_line_near(int32_t left, int32_t bottom, int32_t right, int32_t top, F&& f) const {
  if (g_.block_cols > 0) {
    // The blocks the game itself looks in.
    auto block = [](int32_t v, int32_t origin) { return static_cast<int>((int64_t{v} - origin) >> kCellShift); };
    const int c0 = std::max(0, block(left, g_.block_x)), c1 = std::min(g_.block_cols - 1, block(right, g_.block_x));
    const int r0 = std::max(0, block(bottom, g_.block_y)), r1 = std::min(g_.block_rows - 1, block(top, g_.block_y));
    const uint16_t* const w = g_.blockmap.data();
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        for (const uint16_t* at = w + w[4 + static_cast<size_t>(r) * static_cast<size_t>(g_.block_cols) + static_cast<size_t>(c)];
             *at != 0xFFFF; ++at)
          if (!f(uint32_t{*at})) return;
    return;
  }
  if (cols_ == 0) return;
  const int c0 = std::max(0, cell_col(left)), c1 = std::min(cols_ - 1, cell_col(right));
  const int r0 = std::max(0, cell_row(bottom)), r1 = std::min(rows_ - 1, cell_row(top));
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      for (const uint32_t* it = cell_begin(c, r); it != cell_end(c, r); ++it)
        if (!f(*it)) return;
}

// Misfit::None when a thing of this size may stand at (x, y). Things that
// block nothing fit everywhere.
Misfit fit_check(const FitMap& map, const ThingSize& size, int32_t x, int32_t y);
// The same with the sector of (x, y) as sector_at gives it: the sector does
// not depend on the size, so a place checked for several sizes finds it once.
Misfit fit_check(const FitMap& map, const ThingSize& size, int32_t x, int32_t y, int sector);
// The same, walking to the sector only when the lines the box crosses leave
// the answer to it: sector is sector_at's answer when known, else
// kSectorUnknown, and is set when found.
inline constexpr int kSectorUnknown = INT_MIN;
Misfit fit_check_finding_sector(const FitMap& map, const ThingSize& size, int32_t x, int32_t y, int& sector);

}  // namespace mix
