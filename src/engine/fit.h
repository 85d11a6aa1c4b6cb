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
  // order of its blocks (with repeats), until f returns false. Lines whose
  // box lies clear of it may be left out.
  template <class F>
  void each_line_near(int32_t left, int32_t bottom, int32_t right, int32_t top, F&& f) const;

 private:
  static constexpr int kCellShift = 7;
  static constexpr int32_t kCell = 1 << kCellShift;
  static constexpr uint32_t kUnknown = 0xFFFFFFFF, kSeen = 0xFFFFFFFE, kLong = 0xFFFFFFF0;
  // A block's filter is built the kWalksBeforeFilter-th time a check
  // reaches it: until then its list is walked whole, which costs less
  // where few things stand.
  static constexpr uint32_t kWalksBeforeFilter = 3;
  // A block's filter: per entry of its list, where its line's box ends on
  // each side, in steps of 4 units from the block's corner (from kReach
  // before it for the lower sides), a byte each, eight entries a word: a
  // box's own sides in the same steps pick out the entries whose box may
  // overlap it, eight at a time.
  static constexpr int32_t kReach = 256;  // wider than any thing's box
  static constexpr size_t kLongList = 1024;  // longer lists are walked whole
  int cell_col(int32_t x) const;
  int cell_row(int32_t y) const;
  const uint32_t* cell_begin(int col, int row) const { return lines_.data() + start_[cell(col, row)]; }
  const uint32_t* cell_end(int col, int row) const { return lines_.data() + start_[cell(col, row) + 1]; }
  size_t cell(int col, int row) const { return static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col); }
  uint32_t descend(uint32_t n, int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;
  uint32_t block_walk_start(size_t block) const;
  uint32_t build_filter(size_t block, int32_t x0, int32_t y0) const;
  // A box's steps on a block's filter, before they are kept in range.
  struct Steps {
    int64_t left, bottom, right, top;
  };
  template <class List, class F>
  bool walk_block(size_t block, int32_t x0, int32_t y0, const List& list, const Steps& box, F& f) const;
  template <class Lists, class F>
  void walk_grid(int32_t ox, int32_t oy, int cols, int rows, const Lists& lists, int32_t left, int32_t bottom,
                 int32_t right, int32_t top, F& f) const;
  const MapGeometry& g_;
  int32_t org_x_ = 0, org_y_ = 0;
  int cols_ = 0, rows_ = 0;
  std::vector<uint32_t> start_;  // cells + 1 offsets into lines_
  std::vector<uint32_t> lines_;
  // Per block of the game's grid, where the node walk of a point in it may
  // start: kUnknown, kSeen, else where in starts_ the deepest node (or
  // subsector) whose whole block lies on one side of every partition above
  // it is, followed by the same per cell of a quarter block (or kUnknown,
  // kSeen). Filled as blocks and cells are met again.
  static constexpr size_t kCellsPerBlock = 16;
  mutable std::vector<uint32_t> block_node_;
  mutable std::vector<uint32_t> starts_;
  // Per block (of the game's grid, else of the one built): kUnknown less
  // the walks so far, kLong, else where its filter starts in filters_: a
  // word of its list's size, then per eight entries the words of their
  // left, right, bottom and top.
  mutable std::vector<uint32_t> filter_;
  mutable std::vector<uint64_t> filters_;
};

namespace fit_detail {
inline constexpr uint64_t kLanes = 0x0101010101010101, kHigh = 0x8080808080808080;
// A side's step from `at`: rounded up, or rounded down and one past. A
// line's box overlaps a box only if its lower side's step_past is at or
// before the box's upper side's step_up, on each side (from the same `at`).
// Kept within 1 to 126, so that the lists' padding (127, 0) meets no box.
inline int64_t step_up(int64_t side, int32_t at) { return std::clamp<int64_t>((side - at + 3) >> 2, 1, 126); }
inline int64_t step_past(int64_t side, int32_t at) { return std::clamp<int64_t>(((side - at) >> 2) + 1, 1, 126); }
// A block's list in the game's grid, ended by 0xFFFF.
struct WordList {
  const uint16_t* at;
  uint32_t operator[](size_t j) const { return at[j]; }
  template <class F>
  bool each(F& f) const {
    for (const uint16_t* p = at; *p != 0xFFFF; ++p)
      if (!f(uint32_t{*p})) return false;
    return true;
  }
};
// A cell's list in the grid built for a map without one.
struct CellList {
  const uint32_t *at, *end;
  uint32_t operator[](size_t j) const { return at[j]; }
  template <class F>
  bool each(F& f) const {
    for (const uint32_t* p = at; p != end; ++p)
      if (!f(*p)) return false;
    return true;
  }
};
}  // namespace fit_detail

template <class List, class F>
bool FitMap::walk_block(size_t block, int32_t x0, int32_t y0, const List& list, const Steps& steps, F& f) const {
  uint32_t at = filter_[block];
  if (at >= kLong) {
    if (at == kUnknown - kWalksBeforeFilter)
      at = build_filter(block, x0, y0);
    else if (at > kLong)
      filter_[block] = at - 1;
    if (at >= kLong) return list.each(f);
  }
  // Per byte, 128 + the box's step less the line's (or the line's less the
  // box's): the high bit says the line's box reaches that far.
  using fit_detail::kHigh;
  auto lane = [](int64_t v) { return fit_detail::kLanes * static_cast<uint64_t>(std::clamp<int64_t>(v, 1, 126)); };
  const uint64_t left = lane(steps.left), bottom = lane(steps.bottom), right = kHigh | lane(steps.right),
                 top = kHigh | lane(steps.top);
  const uint64_t* p = filters_.data() + at;
  const size_t n = static_cast<size_t>(*p++);
  for (size_t j = 0; j < n; j += 8, p += 4)
    for (uint64_t bits = (right - p[0]) & (p[1] - left) & (top - p[2]) & (p[3] - bottom) & kHigh;
         bits != 0; bits &= bits - 1)
      if (!f(list[j + static_cast<size_t>(__builtin_ctzll(bits) >> 3)])) return false;
  return true;
}

template <class Lists, class F>
void FitMap::walk_grid(int32_t ox, int32_t oy, int cols, int rows, const Lists& lists, int32_t left, int32_t bottom,
                       int32_t right, int32_t top, F& f) const {
  const int64_t ql = int64_t{left} - ox, qr = int64_t{right} - ox, qb = int64_t{bottom} - oy, qt = int64_t{top} - oy;
  const int64_t c0 = std::max<int64_t>(0, ql >> kCellShift), c1 = std::min<int64_t>(cols - 1, qr >> kCellShift);
  const int64_t r0 = std::max<int64_t>(0, qb >> kCellShift), r1 = std::min<int64_t>(rows - 1, qt >> kCellShift);
  // The box's steps from the grid's corner (as fit_detail's step_past and
  // step_up give them, before they are kept in range); a block kCell
  // further on is kCell / 4 steps less.
  const int64_t sr = (qr + 3) >> 2, sl = ((ql + kReach) >> 2) + 1, st = (qt + 3) >> 2, sb = ((qb + kReach) >> 2) + 1;
  for (int64_t r = r0; r <= r1; ++r)
    for (int64_t c = c0; c <= c1; ++c) {
      const Steps steps{sl - c * (kCell / 4), sb - r * (kCell / 4), sr - c * (kCell / 4), st - r * (kCell / 4)};
      const size_t b = static_cast<size_t>(r * cols + c);
      if (!walk_block(b, ox + static_cast<int32_t>(kCell * c), oy + static_cast<int32_t>(kCell * r), lists(b), steps, f))
        return;
    }
}

template <class F>
void FitMap::each_line_near(int32_t left, int32_t bottom, int32_t right, int32_t top, F&& f) const {
  if (g_.block_cols > 0) {
    // The blocks the game itself looks in.
    const uint16_t* const w = g_.blockmap.data();
    walk_grid(g_.block_x, g_.block_y, g_.block_cols, g_.block_rows, [w](size_t b) { return fit_detail::WordList{w + w[4 + b]}; },
              left, bottom, right, top, f);
  } else if (cols_ > 0) {
    walk_grid(org_x_, org_y_, cols_, rows_,
              [this](size_t b) { return fit_detail::CellList{lines_.data() + start_[b], lines_.data() + start_[b + 1]}; },
              left, bottom, right, top, f);
  }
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
