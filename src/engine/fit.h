// Whether a thing of a given size can stand at a place of a map: the test
// the game makes before it lets a thing move, without the other things.
#pragma once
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
  // The lines that may touch the box, with repeats: fills out, returns it.
  const std::vector<uint32_t>& lines_near(int32_t left, int32_t bottom, int32_t right, int32_t top,
                                          std::vector<uint32_t>& out) const;

 private:
  static constexpr int kCellShift = 7;
  static constexpr int32_t kCell = 1 << kCellShift;
  int cell_col(int32_t x) const;
  int cell_row(int32_t y) const;
  const uint32_t* cell_begin(int col, int row) const { return lines_.data() + start_[cell(col, row)]; }
  const uint32_t* cell_end(int col, int row) const { return lines_.data() + start_[cell(col, row) + 1]; }
  size_t cell(int col, int row) const { return static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col); }
  const MapGeometry& g_;
  int32_t org_x_ = 0, org_y_ = 0;
  int cols_ = 0, rows_ = 0;
  std::vector<uint32_t> start_;  // cells + 1 offsets into lines_
  std::vector<uint32_t> lines_;
};

// Misfit::None when a thing of this size may stand at (x, y). Things that
// block nothing fit everywhere.
Misfit fit_check(const FitMap& map, const ThingSize& size, int32_t x, int32_t y);

}  // namespace mix
