// The fit check against the plain walk of the game's grid and node tree:
// the same lines crossed in the same order, the same sector and answer, at
// many places, for every size, on Freedoom's maps and on grids that list
// lines where they are not, leave them out where they are, repeat them and
// run long; and against its own first walks on a map without a grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/fit.h"
#include "engine/thingsize.h"
#include "support/fit_reference.h"
#include "support/wad_builder.h"
#include "wad/geometry.h"
#include "wad/wad.h"

namespace {

using mix::Misfit;

// Every size the table knows that blocks, and two wider than any thing's.
std::vector<mix::ThingSize> sizes() {
  int n = 0;
  const mix::ThingSize* all = mix::thing_sizes(n);
  std::vector<mix::ThingSize> out;
  std::set<std::pair<int, int>> seen;
  for (int i = 0; i < n; ++i)
    if (all[i].blocks != mix::Blocks::Nothing && seen.insert({all[i].radius, static_cast<int>(all[i].blocks)}).second)
      out.push_back(all[i]);
  out.push_back(mix::ThingSize{0, 200, 56, mix::Blocks::Monster});
  out.push_back(mix::ThingSize{0, 255, 56, mix::Blocks::Solid});
  return out;
}

struct Rng {
  uint32_t s;
  uint32_t next() { return (s = s * 1103515245u + 12345u) >> 8; }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// Places around the grid: anywhere from a block beyond it, on the edges of
// blocks and of their quarters (and one off), and bunched, so that blocks
// and quarters are met again and again.
std::vector<std::pair<int32_t, int32_t>> places(const mix::MapGeometry& g, uint32_t seed, int count) {
  Rng rng{seed};
  std::vector<std::pair<int32_t, int32_t>> out;
  const int x0 = g.block_x - 300, x1 = g.block_x + 128 * g.block_cols + 300;
  const int y0 = g.block_y - 300, y1 = g.block_y + 128 * g.block_rows + 300;
  for (int i = 0; i < count; ++i) {
    int x = rng.in(x0, x1), y = rng.in(y0, y1);
    switch (i % 4) {
      case 1:  // on an edge of a quarter block, or beside it
        x = g.block_x + 32 * ((x - g.block_x) / 32) + rng.in(-1, 1);
        y = g.block_y + 32 * ((y - g.block_y) / 32) + rng.in(-1, 1);
        break;
      case 2:  // near the last place
        if (!out.empty()) {
          x = out.back().first + rng.in(-40, 40);
          y = out.back().second + rng.in(-40, 40);
        }
        break;
      case 3:  // on a block's edge in one coordinate
        x = g.block_x + 128 * ((x - g.block_x) / 128) + rng.in(-1, 1);
        break;
    }
    out.emplace_back(std::clamp(x, -32768, 32767), std::clamp(y, -32768, 32767));
  }
  return out;
}

// Checks every place for every size, three times over (the fit map learns
// as blocks come back), against the plain walk. Stops after a few faults.
void compare(const mix::MapGeometry& g, const std::vector<std::pair<int32_t, int32_t>>& at, const std::string& what,
             uint64_t& checks) {
  const std::vector<mix::ThingSize> all = sizes();
  mix::FitMap map(g);
  int faults = 0;
  for (int pass = 0; pass < 3 && faults < 5; ++pass)
    for (auto [x, y] : at) {
      int sector = map.sector_at(x, y);
      if (!g.nodes.empty() && sector != mixtest::sector_from_root(g, x, y)) {
        ADD_FAILURE() << what << ": sector at " << x << ", " << y << ": " << sector << " against "
                      << mixtest::sector_from_root(g, x, y);
        if (++faults >= 5) return;
      }
      for (const mix::ThingSize& s : all) {
        const int32_t l = x - s.radius, b = y - s.radius, r = x + s.radius, t = y + s.radius;
        std::vector<uint32_t> got;
        map.each_line_near(l, b, r, t, [&](uint32_t i) {
          if (mixtest::box_crosses(g.lines[i], l, b, r, t)) got.push_back(i);
          return true;
        });
        const Misfit want = mixtest::reference_fit(g, s, x, y, sector), fit = mix::fit_check(map, s, x, y);
        ++checks;
        if (got != mixtest::crossed_lines(g, l, b, r, t) || fit != want) {
          ADD_FAILURE() << what << ", pass " << pass << ": radius " << int{s.radius} << " at " << x << ", " << y << ": "
                        << mix::misfit_text(fit) << " against " << mix::misfit_text(want) << ", " << got.size()
                        << " lines crossed against " << mixtest::crossed_lines(g, l, b, r, t).size();
          if (++faults >= 5) return;
        }
      }
    }
}

TEST(FitOracle, FreedoomMapsAgreeWithThePlainWalk) {
  std::vector<std::string> wads;
  for (const std::string& w : {mixtest::freedoom1_path(), mixtest::freedoom2_path()})
    if (!w.empty()) wads.push_back(w);
  if (wads.empty()) GTEST_SKIP() << "Freedoom's WADs are not installed";
  uint64_t checks = 0;
  for (const std::string& w : wads) {
    mix::open_wad(w, mix::WadAccess::ReadOnly);
    mix::find_sections();
    mix::GeometryBuffers buffers;
    for (int k = 0; k < mix::wad.map_count; ++k) {
      mix::MapGeometry g;
      ASSERT_EQ(mix::read_map_geometry(k, buffers, g), "");
      ASSERT_FALSE(g.nodes.empty());
      ASSERT_GT(g.block_cols, 0);
      compare(g, places(g, static_cast<uint32_t>(k + 1), 600), w + " map " + std::to_string(k), checks);
    }
    mix::close_wad();
  }
  EXPECT_GT(checks, 500000u);
}

// A map's geometry made directly: sectors, then lines with their boxes and
// openings, and a grid from `lists` (per block, the entries of its list;
// blocks with the same list share it).
struct Odd {
  mix::MapGeometry g;
  void sector(int16_t floor, int16_t ceiling) { g.sectors.push_back({floor, ceiling}); }
  int line(int x1, int y1, int x2, int y2, int front, int back, uint16_t flags = 0) {
    mix::MapLine l;
    l.x1 = x1;
    l.y1 = y1;
    l.x2 = x2;
    l.y2 = y2;
    l.left = std::min(x1, x2);
    l.right = std::max(x1, x2);
    l.bottom = std::min(y1, y2);
    l.top = std::max(y1, y2);
    l.flags = flags;
    l.front = front;
    l.back = back;
    if (back >= 0) {
      const mix::MapSector &f = g.sectors[static_cast<size_t>(front)], &k = g.sectors[static_cast<size_t>(back)];
      l.open_floor = std::max(f.floor, k.floor);
      l.open_ceiling = std::min(f.ceiling, k.ceiling);
    }
    g.lines.push_back(l);
    return static_cast<int>(g.lines.size()) - 1;
  }
  void grid(int x, int y, int cols, int rows, const std::vector<std::vector<uint16_t>>& lists) {
    g.block_x = x;
    g.block_y = y;
    g.block_cols = cols;
    g.block_rows = rows;
    g.blockmap = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(cols),
                  static_cast<uint16_t>(rows)};
    g.blockmap.resize(4 + static_cast<size_t>(cols * rows));
    std::vector<std::pair<std::vector<uint16_t>, uint16_t>> made;
    for (size_t b = 0; b < lists.size(); ++b) {
      auto same = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == lists[b]; });
      if (same == made.end()) {
        made.emplace_back(lists[b], static_cast<uint16_t>(g.blockmap.size()));
        g.blockmap.insert(g.blockmap.end(), lists[b].begin(), lists[b].end());
        g.blockmap.push_back(0xFFFF);
        same = made.end() - 1;
      }
      g.blockmap[4 + b] = same->second;
    }
  }
};

// A room of 512 x 256, a line that blocks everything at x = 300 from y = 10 to 100, on a
// grid of 4 x 2 blocks from the origin. The wall lies in the third block
// of the first row; `listed` says which blocks of that row list it.
mix::MapGeometry room_with_wall(std::vector<int> listed) {
  Odd o;
  o.sector(0, 128);
  o.line(0, 0, 0, 256, 0, -1);
  o.line(0, 256, 512, 256, 0, -1);
  o.line(512, 256, 512, 0, 0, -1);
  o.line(512, 0, 0, 0, 0, -1);
  o.line(300, 10, 300, 100, 0, 0, mix::kLineBlocking);
  std::vector<std::vector<uint16_t>> lists(8);
  for (int b = 0; b < 8; ++b) {
    const int c = b % 4, r = b / 4;
    if (c == 0) lists[static_cast<size_t>(b)].push_back(0);
    if (r == 1) lists[static_cast<size_t>(b)].push_back(1);
    if (c == 3) lists[static_cast<size_t>(b)].push_back(2);
    if (r == 0) lists[static_cast<size_t>(b)].push_back(3);
  }
  for (int b : listed) lists[static_cast<size_t>(b)].push_back(4);
  o.grid(0, 0, 4, 2, lists);
  return o.g;
}

// The game sees a line only in the lists of the blocks the box touches,
// wherever the line lies.
TEST(FitOracle, ALineCountsOnlyInTheListsOfTheBlocksTheBoxTouches) {
  const mix::ThingSize imp = *mix::thing_size(3001), spider = *mix::thing_size(7);
  struct Case {
    const char* what;
    std::vector<int> listed;
    const mix::ThingSize* size;
    int x, y;
    Misfit want;
  };
  const Case kCases[] = {
      {"an imp across the wall, listed where it lies", {2}, &imp, 285, 50, Misfit::Blocking},
      {"an imp across the wall, listed only in the block before", {1}, &imp, 285, 50, Misfit::None},
      {"an imp beside the wall, listed in the block it reaches", {1}, &imp, 240, 50, Misfit::None},
      {"a spider from the block before, which lists it", {1}, &spider, 200, 128, Misfit::Blocking},
      {"a spider from the block before, listed nowhere", {}, &spider, 200, 128, Misfit::None},
      {"a spider across it, listed only in a block it does not reach", {3}, &spider, 200, 128, Misfit::None},
  };
  for (const Case& c : kCases) {
    mix::MapGeometry g = room_with_wall(c.listed);
    mix::FitMap map(g);
    // Three times: the first checks walk whole lists, later ones filter.
    for (int pass = 0; pass < 3; ++pass) {
      EXPECT_EQ(mix::fit_check(map, *c.size, c.x, c.y), c.want) << c.what << ", pass " << pass;
      EXPECT_EQ(mixtest::reference_fit(g, *c.size, c.x, c.y, 0), c.want) << c.what;
    }
  }
}

// Random walls, steps and monster lines on a grid from below the origin
// whose lists leave out some lines that cross their blocks, take in lines
// from anywhere, repeat entries, share lists, and run to 8, 9, 64, 65 and
// past a thousand entries.
mix::MapGeometry odd_map(uint32_t seed) {
  Rng rng{seed};
  Odd o;
  o.sector(0, 128);
  o.sector(24, 128);
  o.sector(0, 60);
  o.sector(-16, 200);
  const int bx = -384, by = -256, cols = 10, rows = 9;
  for (int i = 0; i < 150; ++i) {
    const int x = rng.in(bx - 100, bx + 128 * cols + 100), y = rng.in(by - 100, by + 128 * rows + 100);
    int dx = rng.in(-300, 300), dy = rng.in(-300, 300);
    if (i % 5 == 0) dx = 0;
    if (i % 5 == 1) dy = 0;
    if (i % 7 == 2) dx = dy = rng.in(1, 40);  // short, at 45 degrees
    const uint16_t flags = i % 6 == 0 ? mix::kLineBlocking : i % 6 == 1 ? mix::kLineBlocksMonsters : 0;
    const int front = rng.in(0, 3), back = i % 3 == 0 ? -1 : rng.in(0, 3);
    o.line(x, y, x + dx, y + dy, front, back, flags);
  }
  std::vector<std::vector<uint16_t>> lists(static_cast<size_t>(cols * rows));
  const int n = static_cast<int>(o.g.lines.size());
  for (int b = 0; b < cols * rows; ++b) {
    const int x0 = bx + 128 * (b % cols), y0 = by + 128 * (b / cols);
    std::vector<uint16_t>& list = lists[static_cast<size_t>(b)];
    for (int i = 0; i < n; ++i) {
      const mix::MapLine& l = o.g.lines[static_cast<size_t>(i)];
      const bool near = l.right >= x0 && l.left <= x0 + 127 && l.top >= y0 && l.bottom <= y0 + 127;
      if ((near && rng.next() % 8 != 0) || rng.next() % 40 == 0) list.push_back(static_cast<uint16_t>(i));
      if (near && rng.next() % 10 == 0) list.push_back(static_cast<uint16_t>(i));
    }
    std::reverse(list.begin() + static_cast<long>(list.size() / 2), list.end());
    const size_t lengths[] = {0, 8, 9, 64, 65, 1100};
    if (b % 7 == 3) {
      const size_t want = lengths[static_cast<size_t>(b / 7) % 6];
      if (want == 0) list.clear();
      while (list.size() < want) list.push_back(static_cast<uint16_t>(rng.next() % static_cast<uint32_t>(n)));
      if (list.size() > want) list.resize(want);
    }
    if (b % 11 == 5) list = lists[static_cast<size_t>(b - 1)];
  }
  o.grid(bx, by, cols, rows, lists);
  return o.g;
}

TEST(FitOracle, OddGridsAgreeWithThePlainWalk) {
  uint64_t checks = 0;
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    mix::MapGeometry g = odd_map(seed);
    compare(g, places(g, seed, 2500), "odd map " + std::to_string(seed), checks);
  }
  EXPECT_GT(checks, 100000u);
}

// Without the game's grid the check walks one of its own: a fit map met
// for the first time walks its lists whole, so a fresh one for every check
// is the plain walk the one that learns must agree with.
TEST(FitOracle, TheGridBuiltForAMapWithoutOneAgreesWithItsPlainWalk) {
  const std::vector<mix::ThingSize> all = sizes();
  uint64_t checks = 0;
  for (uint32_t seed : {5u, 6u}) {
    mix::MapGeometry g = odd_map(seed);
    std::vector<std::pair<int32_t, int32_t>> at = places(g, seed, 400);
    g.block_cols = g.block_rows = 0;
    g.blockmap.clear();
    mix::FitMap map(g);
    int faults = 0;
    for (int pass = 0; pass < 4 && faults < 5; ++pass)
      for (auto [x, y] : at)
        for (const mix::ThingSize& s : all) {
          const int32_t l = x - s.radius, b = y - s.radius, r = x + s.radius, t = y + s.radius;
          auto crossed = [&](const mix::FitMap& m) {
            std::vector<uint32_t> out;
            m.each_line_near(l, b, r, t, [&](uint32_t i) {
              if (mixtest::box_crosses(g.lines[i], l, b, r, t)) out.push_back(i);
              return true;
            });
            return out;
          };
          const std::vector<uint32_t> got = crossed(map), want = crossed(mix::FitMap(g));
          const Misfit fit = mix::fit_check(map, s, x, y), plain = mix::fit_check(mix::FitMap(g), s, x, y);
          ++checks;
          if ((got != want || fit != plain) && faults++ < 5)
            ADD_FAILURE() << "seed " << seed << ", pass " << pass << ": radius " << int{s.radius} << " at " << x << ", "
                          << y << ": " << mix::misfit_text(fit) << " against " << mix::misfit_text(plain) << ", "
                          << got.size() << " lines crossed against " << want.size();
        }
  }
  EXPECT_GT(checks, 30000u);
}

}  // namespace
