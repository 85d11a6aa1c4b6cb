// The fit check on small hand-made maps, the size table, and the fit pass
// over records in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <vector>

#include "config/config.h"
#include "engine/mixlot.h"
#include "engine/option_bits.h"
#include "engine/ranlst.h"
#include "engine_fixture.h"
#include "shell/log.h"
#include "shell/nav.h"
#include "shell/random.h"

#include "engine/catalogue.h"
#include "engine/fit.h"
#include "engine/fitscan.h"
#include "engine/lookup.h"
#include "engine/thingsize.h"
#include "wad/geometry.h"
#include "wad/wad.h"
#include "support/fit_reference.h"
#include "support/map_builder.h"
#include "support/wad_builder.h"

namespace {

using mix::Misfit;
using mixtest::MapBuilder;
using mixtest::sector_from_root;

constexpr uint16_t kImp = 3001, kCyber = 16, kSpider = 7, kCaco = 3005, kColumn = 30, kBarrel = 2035,
                   kStimpak = 2011, kRedCard = 13;

// A closet of 64 x 64.
MapBuilder closet() {
  MapBuilder m;
  int s = m.sector(0, 128);
  m.room(0, 0, 64, 64, s);
  return m;
}

// Two rooms of 256 x 256 side by side, the line x = 256 between them: the
// east one has the given heights, the line the given flags.
MapBuilder two_rooms(int16_t east_floor, int16_t east_ceiling, uint16_t flags = 0) {
  MapBuilder m;
  int a = m.sector(0, 128), b = m.sector(east_floor, east_ceiling);
  m.line(0, 0, 0, 256, a);
  m.line(0, 256, 256, 256, a);
  m.line(256, 0, 0, 0, a);
  m.line(256, 256, 256, 0, a, b, flags);
  m.line(256, 256, 512, 256, b);
  m.line(512, 256, 512, 0, b);
  m.line(512, 0, 256, 0, b);
  return m;
}

// A triangle whose long wall is the diagonal x + y = 256.
MapBuilder triangle() {
  MapBuilder m;
  int s = m.sector(0, 128);
  m.line(0, 0, 0, 256, s);
  m.line(0, 256, 256, 0, s);
  m.line(256, 0, 0, 0, s);
  return m;
}

struct Case {
  const char* what;
  MapBuilder (*map)();
  uint16_t part;
  int x, y;
  Misfit want;
};

const Case kCases[] = {
    {"an imp in the middle of a closet", closet, kImp, 32, 32, Misfit::None},
    {"an imp whose box touches the closet's wall", closet, kImp, 20, 32, Misfit::None},
    {"an imp one unit closer", closet, kImp, 19, 32, Misfit::OneSided},
    {"a cyberdemon in a closet", closet, kCyber, 32, 32, Misfit::OneSided},
    {"a spider in a closet", closet, kSpider, 32, 32, Misfit::OneSided},
    {"a column in a closet", closet, kColumn, 32, 32, Misfit::None},
    {"a stimpak on the wall", closet, kStimpak, 0, 32, Misfit::None},
    {"an imp on the wall", closet, kImp, 0, 32, Misfit::OneSided},
    {"an imp at a corner", closet, kImp, 64, 64, Misfit::OneSided},
    {"an imp outside the map", closet, kImp, 500, 500, Misfit::OutsideMap},
    {"a stimpak outside the map", closet, kStimpak, 500, 500, Misfit::None},
    {"an imp under a low ceiling", [] { return two_rooms(0, 48); }, kImp, 384, 128, Misfit::NoRoom},
    {"a barrel under the low ceiling", [] { return two_rooms(0, 48); }, kBarrel, 384, 128, Misfit::None},
    {"a caco beside the low opening", [] { return two_rooms(0, 48); }, kCaco, 240, 128, Misfit::NoRoom},
    {"an imp clear of the low opening", [] { return two_rooms(0, 48); }, kImp, 200, 128, Misfit::None},
    {"an imp by a raised floor", [] { return two_rooms(80, 128); }, kImp, 250, 128, Misfit::NoRoom},
    {"an imp on a line between equal rooms", [] { return two_rooms(0, 128); }, kImp, 256, 128, Misfit::None},
    {"an imp across a monster-blocking line", [] { return two_rooms(0, 128, 0x0002); }, kImp, 250, 128,
     Misfit::BlocksMonsters},
    {"a column across a monster-blocking line", [] { return two_rooms(0, 128, 0x0002); }, kColumn, 250, 128,
     Misfit::None},
    {"an imp beside a monster-blocking line", [] { return two_rooms(0, 128, 0x0002); }, kImp, 236, 128,
     Misfit::None},
    {"a column across a line that blocks all", [] { return two_rooms(0, 128, 0x0001); }, kColumn, 250, 128,
     Misfit::Blocking},
    {"an imp clear of the diagonal", triangle, kImp, 100, 100, Misfit::None},
    {"an imp whose corner passes the diagonal", triangle, kImp, 118, 100, Misfit::OneSided},
    // The game's side test puts a point on a line behind it: a corner on
    // the diagonal, the rest in front, counts as crossing.
    {"an imp whose corner is on the diagonal", triangle, kImp, 108, 108, Misfit::OneSided},
    {"an imp one unit off the diagonal", triangle, kImp, 107, 108, Misfit::None},
};

TEST(FitCheck, HandMadeMaps) {
  for (const Case& c : kCases) {
    mix::MapGeometry g = c.map().geometry();
    mix::FitMap map(g);
    const mix::ThingSize* size = mix::thing_size(c.part);
    ASSERT_NE(size, nullptr) << c.what;
    EXPECT_EQ(mix::fit_check(map, *size, c.x, c.y), c.want)
        << c.what << ": " << mix::misfit_text(mix::fit_check(map, *size, c.x, c.y));
  }
}

MapBuilder hall_and_low_room();

// Whether a thing of size a stands wherever one of size b does: no wider,
// no taller, and stopped by no more kinds of line.
bool within(const mix::ThingSize& a, const mix::ThingSize& b) {
  return a.radius <= b.radius && a.height <= b.height &&
         (a.blocks == mix::Blocks::Solid || b.blocks == mix::Blocks::Monster);
}

// The fit pass answers for a size from what a larger or smaller one was
// told at the same place: that must hold for the check itself, on walls,
// diagonals, lines that block monsters, low rooms and outside the map.
TEST(FitCheck, WhereASizeFitsEverySizeWithinItFits) {
  int n = 0;
  const mix::ThingSize* all = mix::thing_sizes(n);
  std::vector<mix::ThingSize> sizes;
  for (int i = 0; i < n; ++i)
    if (all[i].blocks != mix::Blocks::Nothing) sizes.push_back(all[i]);
  struct Ground {
    const char* what;
    mix::MapGeometry g;
    int x0, y0, x1, y1, step;
  };
  std::vector<Ground> grounds = {
      {"two rooms, one low", two_rooms(0, 60).geometry(), -40, -40, 560, 300, 7},
      {"two rooms and a line that blocks monsters", two_rooms(0, 128, 0x0002).geometry(), -40, -40, 560, 300, 7},
      {"a triangle", triangle().geometry(), -20, -20, 280, 280, 5},
      {"a hall with a pillar beside a low room", hall_and_low_room().geometry(), -50, -50, 3150, 1100, 23}};
  if (!mixtest::freedoom1_path().empty()) {
    mix::open_wad(mixtest::freedoom1_path(), mix::WadAccess::ReadOnly);
    mix::find_sections();
    mix::GeometryBuffers buffers;
    Ground real{"E1M1", {}, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 29};
    EXPECT_EQ(mix::read_map_geometry(0, buffers, real.g), "");
    mix::close_wad();
    for (const mix::MapLine& l : real.g.lines) {
      real.x0 = std::min({real.x0, l.x1, l.x2});
      real.y0 = std::min({real.y0, l.y1, l.y2});
      real.x1 = std::max({real.x1, l.x1, l.x2});
      real.y1 = std::max({real.y1, l.y1, l.y2});
    }
    grounds.push_back(std::move(real));
  }
  for (const Ground& gr : grounds) {
    mix::FitMap map(gr.g);
    uint64_t told = 0;  // pairs where the larger size misfits and the smaller fits
    for (int y = gr.y0; y <= gr.y1; y += gr.step)
      for (int x = gr.x0; x <= gr.x1; x += gr.step) {
        std::vector<bool> fits;
        for (const mix::ThingSize& s : sizes) fits.push_back(mix::fit_check(map, s, x, y) == Misfit::None);
        for (size_t a = 0; a < sizes.size(); ++a)
          for (size_t b = 0; b < sizes.size(); ++b) {
            if (!within(sizes[a], sizes[b])) continue;
            ASSERT_TRUE(!fits[b] || fits[a]) << gr.what << ": " << sizes[b].part << " fits at (" << x << ", " << y
                                             << "), " << sizes[a].part << " does not";
            told += !fits[b] && fits[a];
          }
      }
    EXPECT_GT(told, 0u) << gr.what;
  }
}

// A BLOCKMAP of blocks from (-256, -256) that each list every line: what
// the game looks in, a superset of what touches the box.
std::vector<uint8_t> blockmap_of_all(size_t lines, int cols, int rows) {
  std::vector<uint8_t> out;
  auto word = [&](int w) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  };
  for (int w : {-256, -256, cols, rows}) word(w);
  const int list = 4 + cols * rows;
  for (int b = 0; b < cols * rows; ++b) word(list);
  word(0);
  for (size_t i = 0; i < lines; ++i) word(static_cast<int>(i));
  word(0xFFFF);
  return out;
}

mix::MapGeometry with_blockmap(const MapBuilder& m, const std::vector<uint8_t>& bm, std::string& problem) {
  std::vector<uint8_t> v = m.vertexes(), l = m.linedefs(), s = m.sidedefs(), sec = m.sectors();
  mix::MapLumps lumps;
  lumps.vertexes = {v.data(), v.size(), true};
  lumps.linedefs = {l.data(), l.size(), true};
  lumps.sidedefs = {s.data(), s.size(), true};
  lumps.sectors = {sec.data(), sec.size(), true};
  lumps.blockmap = {bm.data(), bm.size(), true};
  mix::MapGeometry g;
  problem = mix::decode_geometry(lumps, g);
  return g;
}

// A place's sector is walked to only when no line the box crosses stops
// the thing, and a sector already known is taken as it is.
TEST(FitCheck, TheSectorIsFoundOnlyWhenTheLinesLeaveItToDecide) {
  mix::MapGeometry g = closet().geometry();
  mix::FitMap map(g);
  const mix::ThingSize& imp = *mix::thing_size(kImp);
  int sector = mix::kSectorUnknown;
  EXPECT_EQ(mix::fit_check_finding_sector(map, imp, 19, 32, sector), Misfit::OneSided);
  EXPECT_EQ(sector, mix::kSectorUnknown);
  EXPECT_EQ(mix::fit_check_finding_sector(map, imp, 32, 32, sector), Misfit::None);
  EXPECT_EQ(sector, 0);
  sector = mix::kSectorUnknown;
  EXPECT_EQ(mix::fit_check_finding_sector(map, imp, 500, 500, sector), Misfit::OutsideMap);
  EXPECT_EQ(sector, -1);
  // Outside the closet, but told it is in it: the closet's room decides.
  sector = 0;
  EXPECT_EQ(mix::fit_check_finding_sector(map, imp, 500, 500, sector), Misfit::None);
  EXPECT_EQ(mix::fit_check(map, imp, 500, 500, 0), Misfit::None);
}

TEST(FitCheck, TheGamesBlockmapGivesTheSameAnswers) {
  for (const Case& c : kCases) {
    MapBuilder m = c.map();
    std::string problem;
    mix::MapGeometry g = with_blockmap(m, blockmap_of_all(m.linedefs().size() / 14, 8, 8), problem);
    ASSERT_EQ(problem, "") << c.what;
    ASSERT_EQ(g.block_cols, 8);
    mix::FitMap map(g);
    EXPECT_EQ(mix::fit_check(map, *mix::thing_size(c.part), c.x, c.y), c.want) << c.what;
  }
  // A block list that runs off the lump, names a line that is not there, or
  // a table larger than the lump, is damage.
  MapBuilder m = closet();
  std::vector<uint8_t> good = blockmap_of_all(4, 2, 2);
  std::vector<uint8_t> cut(good.begin(), good.end() - 2), stranger = good, huge = good;
  stranger[stranger.size() - 4] = 9;
  huge[4] = 200;
  for (const auto* bm : {&cut, &stranger, &huge}) {
    std::string problem;
    mix::MapGeometry g = with_blockmap(m, *bm, problem);
    EXPECT_EQ(problem, "the BLOCKMAP lump is damaged");
    EXPECT_TRUE(g.lines.empty());
  }
  // But a list no block reaches may hold anything, and a block's list may
  // begin inside another's.
  std::vector<uint8_t> unreached = good, inside = good, both = good;
  for (auto* bm : {&unreached, &both}) bm->insert(bm->end(), {0, 0, 9, 0, 0xFF, 0xFF});
  for (auto* bm : {&inside, &both}) (*bm)[8] = 10;
  for (const auto* bm : {&unreached, &inside, &both}) {
    std::string problem;
    mix::MapGeometry g = with_blockmap(m, *bm, problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(g.block_cols, 2);
  }
}

TEST(FitCheck, SectorOfAPointByTheLines) {
  mix::MapGeometry g = two_rooms(0, 48).geometry();
  mix::FitMap map(g);
  EXPECT_EQ(map.sector_at(100, 100), 0);
  EXPECT_EQ(map.sector_at(300, 100), 1);
  EXPECT_EQ(map.sector_at(511, 255), 1);
  EXPECT_EQ(map.sector_at(-1, 100), -1);
  EXPECT_EQ(map.sector_at(100, 300), -1);
  // A point on a wall running east belongs to what lies just north of it;
  // the ray there passes through the corners of both rooms.
  EXPECT_EQ(map.sector_at(1, 256), -1);
  EXPECT_EQ(map.sector_at(300, 0), 1);
  EXPECT_EQ(map.sector_at(1, 0), 0);
}

// The same two rooms with a node tree: the partition x = 256, the west
// room behind it.
TEST(FitCheck, SectorOfAPointByTheNodeTree) {
  MapBuilder m = two_rooms(0, 48);
  std::vector<uint8_t> v = m.vertexes(), l = m.linedefs(), s = m.sidedefs(), sec = m.sectors();
  auto le = [](std::vector<uint8_t>& out, std::initializer_list<int> words) {
    for (int w : words) {
      out.push_back(static_cast<uint8_t>(w));
      out.push_back(static_cast<uint8_t>(w >> 8));
    }
  };
  std::vector<uint8_t> segs, ssectors, nodes;
  le(segs, {0, 1, 0, 0, 0, 0});  // line 0, the west room's wall
  le(segs, {0, 1, 0, 5, 0, 0});  // line 5, the east room's wall
  le(ssectors, {1, 0});
  le(ssectors, {1, 1});
  le(nodes, {256, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0, 0, 0x8001, 0x8000});
  mix::MapLumps lumps;
  lumps.vertexes = {v.data(), v.size(), true};
  lumps.linedefs = {l.data(), l.size(), true};
  lumps.sidedefs = {s.data(), s.size(), true};
  lumps.sectors = {sec.data(), sec.size(), true};
  lumps.segs = {segs.data(), segs.size(), true};
  lumps.ssectors = {ssectors.data(), ssectors.size(), true};
  lumps.nodes = {nodes.data(), nodes.size(), true};
  mix::MapGeometry g;
  ASSERT_EQ(mix::decode_geometry(lumps, g), "");
  ASSERT_EQ(g.nodes.size(), 1u);
  mix::FitMap map(g);
  EXPECT_EQ(map.sector_at(100, 100), 0);
  EXPECT_EQ(map.sector_at(300, 100), 1);
  EXPECT_EQ(map.sector_at(256, 100), 0);  // on the partition: behind it
  // The tree answers for any point, as in the game.
  EXPECT_EQ(map.sector_at(-5000, 100), 0);

  // A child that is not there, or a node that names itself, is damage.
  for (int child : {0x8002, 0}) {
    std::vector<uint8_t> bad;
    le(bad, {256, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0, 0, child, 0x8000});
    lumps.nodes = {bad.data(), bad.size(), true};
    EXPECT_NE(mix::decode_geometry(lumps, g), "") << child;
    EXPECT_TRUE(g.lines.empty());
  }
}

TEST(Geometry, DamagedLumpsAreRefused) {
  MapBuilder m = two_rooms(0, 48);
  struct Damage {
    const char* what;
    void (*spoil)(std::vector<uint8_t>& v, std::vector<uint8_t>& l, std::vector<uint8_t>& s,
                  std::vector<uint8_t>& sec);
  };
  const Damage kDamage[] = {
      {"a short LINEDEFS lump", [](auto&, auto& l, auto&, auto&) { l.pop_back(); }},
      {"a line's vertex past the end", [](auto&, auto& l, auto&, auto&) { l[0] = 99; }},
      {"a line's front side past the end", [](auto&, auto& l, auto&, auto&) { l[10] = 99; }},
      {"a line without a front side", [](auto&, auto& l, auto&, auto&) { l[10] = l[11] = 0xFF; }},
      {"a back side past the end", [](auto&, auto& l, auto&, auto&) { l[3 * 14 + 12] = 99; }},
      {"a side's sector past the end", [](auto&, auto&, auto& s, auto&) { s[28] = 9; }},
      {"no sectors at all", [](auto&, auto&, auto&, auto& sec) { sec.clear(); }},
      {"a VERTEXES lump of odd size", [](auto& v, auto&, auto&, auto&) { v.push_back(0); }},
  };
  for (const Damage& d : kDamage) {
    std::vector<uint8_t> v = m.vertexes(), l = m.linedefs(), s = m.sidedefs(), sec = m.sectors();
    d.spoil(v, l, s, sec);
    mix::MapLumps lumps;
    lumps.vertexes = {v.data(), v.size(), true};
    lumps.linedefs = {l.data(), l.size(), true};
    lumps.sidedefs = {s.data(), s.size(), true};
    lumps.sectors = {sec.data(), sec.size(), true};
    mix::MapGeometry g;
    std::string problem = mix::decode_geometry(lumps, g);
    EXPECT_NE(problem, "") << d.what;
    EXPECT_TRUE(g.lines.empty() && g.sectors.empty()) << d.what;
  }
  mix::MapLumps missing;
  mix::MapGeometry g;
  EXPECT_EQ(mix::decode_geometry(missing, g), "no VERTEXES lump");
}

TEST(ThingSizes, EveryCataloguePartHasItsSize) {
  int n = 0;
  const mix::ThingSize* all = mix::thing_sizes(n);
  std::set<uint16_t> seen;
  for (int i = 0; i < n; ++i) EXPECT_TRUE(seen.insert(all[i].part).second) << "twice: " << all[i].part;
  for (const mix::PartInfo& p : mix::catalogue) {
    const mix::ThingSize* s = mix::thing_size(p.part);
    ASSERT_NE(s, nullptr) << p.part;
    EXPECT_GT(s->radius, 0) << p.part;
    EXPECT_GT(s->height, 0) << p.part;
    bool monster = (p.group & (mix::GRP_MONSTER | mix::GRP_BIGMONSTER)) != 0;
    EXPECT_EQ(s->blocks == mix::Blocks::Monster, monster) << p.part;
    // Pickups and floor gore let everything pass; the barrel is the one item
    // that blocks.
    if ((p.group & mix::GRP_ITEM) && p.part != kBarrel) {
      EXPECT_EQ(s->blocks, mix::Blocks::Nothing) << p.part;
    }
  }
  struct Known {
    uint16_t part;
    uint8_t radius, height;
    mix::Blocks blocks;
  };
  const Known kKnown[] = {{3004, 20, 56, mix::Blocks::Monster}, {3002, 30, 56, mix::Blocks::Monster},
                          {3005, 31, 56, mix::Blocks::Monster}, {3003, 24, 64, mix::Blocks::Monster},
                          {16, 40, 110, mix::Blocks::Monster},  {7, 128, 100, mix::Blocks::Monster},
                          {3006, 16, 56, mix::Blocks::Monster}, {2035, 10, 42, mix::Blocks::Solid},
                          {54, 32, 16, mix::Blocks::Solid},     {34, 20, 16, mix::Blocks::Nothing},
                          {50, 16, 84, mix::Blocks::Solid},     {59, 20, 84, mix::Blocks::Nothing}};
  for (const Known& k : kKnown) {
    const mix::ThingSize* s = mix::thing_size(k.part);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->radius, k.radius) << k.part;
    EXPECT_EQ(s->height, k.height) << k.part;
    EXPECT_EQ(s->blocks, k.blocks) << k.part;
  }
  EXPECT_EQ(mix::thing_size(9999), nullptr);
}

// Records in memory for the fit pass: Part, place, and original Part.
struct Rec {
  uint16_t part;
  int16_t x, y;
  uint16_t original;
};

std::vector<uint8_t> records(const std::vector<Rec>& recs, std::vector<uint16_t>& originals) {
  std::vector<mix::ThingRec> t;
  originals.clear();
  for (const Rec& r : recs) {
    t.push_back({r.x, r.y, 45, r.part, 7});
    originals.push_back(r.original);
  }
  return mixtest::things_bytes(t);
}

std::vector<uint16_t> parts(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < bytes.size(); i += mix::kThingSize) out.push_back(mix::thing_read(&bytes[i]).part);
  return out;
}

TEST(ThingSizes, EveryNumberFindsItsOwnEntryOrNone) {
  int n = 0;
  const mix::ThingSize* all = mix::thing_sizes(n);
  std::vector<const mix::ThingSize*> want(65536, nullptr);
  for (int i = 0; i < n; ++i) want[all[i].part] = &all[i];
  for (uint32_t part = 0; part < 65536; ++part)
    ASSERT_EQ(mix::thing_size(static_cast<uint16_t>(part)), want[part]) << part;
}

// The closet (0..64) beside a big room (64..576) through an open line.
MapBuilder closet_and_hall() {
  MapBuilder m;
  int a = m.sector(0, 128), b = m.sector(0, 128);
  m.line(0, 0, 0, 64, a);
  m.line(0, 64, 64, 64, a);
  m.line(64, 0, 0, 0, a);
  m.line(64, 64, 64, 0, a, b);
  m.line(64, 64, 64, 512, b);
  m.line(64, 512, 576, 512, b);
  m.line(576, 512, 576, 0, b);
  m.line(576, 0, 64, 0, b);
  return m;
}

TEST(FitPass, ExchangesPartsOrGivesTheOriginalBack) {
  mix::MapGeometry g = closet_and_hall().geometry();
  mix::FitMap map(g);
  struct PassCase {
    const char* what;
    std::vector<Rec> in;
    std::vector<uint16_t> want;
    uint32_t exchanged, originals;
    bool doom2 = false;  // the run's WAD a DOOM II one
  };
  const PassCase kPass[] = {
      {"a cyberdemon in the closet trades with the stimpak in the hall",
       {{kCyber, 32, 32, kImp}, {kStimpak, 300, 300, kStimpak}},
       {kStimpak, kCyber},
       1,
       0},
      {"with no partner it takes its original Part",
       {{kCyber, 32, 32, kImp}, {kStimpak, 20, 20, kStimpak}},
       {kImp, kStimpak},
       0,
       1},
      {"a key is no partner",
       {{kCyber, 32, 32, kImp}, {kRedCard, 300, 300, kRedCard}},
       {kImp, kRedCard},
       0,
       1},
      {"a partner whose Part would not fit in the closet is passed over",
       {{kCyber, 32, 32, kImp}, {kSpider, 320, 256, kImp}, {kColumn, 300, 100, kColumn}},
       {kColumn, kSpider, kCyber},
       1,
       0},
      {"a misfit that holds its original Part stays",
       {{kCyber, 32, 32, kCyber}, {kStimpak, 300, 300, kStimpak}},
       {kCyber, kStimpak},
       0,
       0},
      {"things that fit stay", {{kImp, 32, 32, kStimpak}, {kCyber, 300, 300, kImp}}, {kImp, kCyber}, 0, 0},
      {"on a DOOM II WAD Keen is no partner",
       {{kCyber, 32, 32, kImp}, {72, 300, 300, 72}},
       {kImp, 72},
       0,
       1,
       true},
      {"nor the Icon of Sin's brain", {{kCyber, 32, 32, kImp}, {88, 300, 300, 88}}, {kImp, 88}, 0, 1, true},
      {"elsewhere both are unknown parts that trade",
       {{kCyber, 32, 32, kImp}, {72, 300, 300, 72}},
       {72, kCyber},
       1,
       0},
  };
  for (const PassCase& c : kPass) {
    mix::runstate.doom2 = c.doom2;
    std::vector<uint16_t> originals;
    std::vector<uint8_t> bytes = records(c.in, originals);
    std::vector<uint8_t> before = bytes;
    mix::FitTally t = mix::fit_records(map, bytes.data(), originals, 12345);
    EXPECT_EQ(parts(bytes), c.want) << c.what;
    EXPECT_EQ(t.exchanged, c.exchanged) << c.what;
    EXPECT_EQ(t.originals, c.originals) << c.what;
    EXPECT_EQ(t.misfits, c.exchanged + c.originals) << c.what;
    // Only Parts move: places, angles and flags stay with their records.
    for (size_t i = 0; i < c.in.size(); ++i) {
      mix::ThingRec a = mix::thing_read(&before[i * mix::kThingSize]), b = mix::thing_read(&bytes[i * mix::kThingSize]);
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.rot == b.rot && a.bits == b.bits) << c.what << " record " << i;
    }
  }
  mix::runstate.doom2 = false;
}

TEST(FitPass, AMapThatAllMisfitsAlikeStaysLinear) {
  mix::MapGeometry g = closet_and_hall().geometry();
  mix::FitMap map(g);
  std::vector<Rec> in(20000, Rec{kCyber, 32, 32, kImp});
  in[12345] = Rec{kStimpak, 300, 300, kStimpak};
  std::vector<uint16_t> originals;
  std::vector<uint8_t> bytes = records(in, originals);
  mix::FitTally t = mix::fit_records(map, bytes.data(), originals, 1);
  EXPECT_EQ(t.misfits, 19999u);
  EXPECT_EQ(t.exchanged, 1u);
  EXPECT_EQ(t.originals, 19998u);
  std::vector<uint16_t> got = parts(bytes);
  EXPECT_EQ(got[0], kStimpak);
  EXPECT_EQ(got[12345], kCyber);
  EXPECT_EQ(std::count(got.begin(), got.end(), kImp), 19998);
}

TEST(FitPass, PartnerWalkStartsWhereItsOwnGeneratorSays) {
  mix::MapGeometry g = closet_and_hall().geometry();
  mix::FitMap map(g);
  // Three stimpaks in the hall could each take the cyberdemon's place.
  std::vector<Rec> in = {{kCyber, 32, 32, kImp},
                         {kStimpak, 200, 200, kStimpak},
                         {kStimpak + 1, 300, 300, kStimpak},
                         {2014, 400, 400, kStimpak}};
  std::set<uint16_t> taken;
  for (uint32_t seed = 0; seed < 40; ++seed) {
    std::vector<uint16_t> originals;
    std::vector<uint8_t> bytes = records(in, originals);
    mix::fit_records(map, bytes.data(), originals, mix::fit_seed(static_cast<uint16_t>(seed), 0));
    taken.insert(parts(bytes)[0]);
    std::vector<uint8_t> again = records(in, originals);
    mix::fit_records(map, again.data(), originals, mix::fit_seed(static_cast<uint16_t>(seed), 0));
    EXPECT_EQ(again, bytes) << seed;
  }
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_NE(mix::fit_seed(1, 0), mix::fit_seed(1, 1));
  EXPECT_NE(mix::fit_seed(1, 0), mix::fit_seed(2, 0));
}

// The pass's partner search as a plain walk, record by record with its
// budget: what the pass must give however it finds the partner. Also how
// long its longest walk was and whether the budget ran out.
struct Walked {
  mix::FitTally tally;
  uint32_t longest = 0;
  uint64_t steps = 0;  // of all the walks
  bool spent = false;
};

Walked walk_records(const mix::FitMap& map, uint8_t* things, const std::vector<uint16_t>& originals, uint32_t seed) {
  Walked w;
  const uint32_t count = static_cast<uint32_t>(originals.size());
  const uint16_t* groups = mix::group_table();
  auto movable = [&](uint16_t p) { return !mix::protected_part(p, mix::group_of(groups, p)); };
  auto fits = [&](uint16_t p, uint32_t i) {
    const mix::ThingSize* s = mix::thing_size(p);
    const mix::ThingRec r = mix::thing_read(things + size_t{i} * mix::kThingSize);
    return s == nullptr || mix::fit_check(map, *s, r.x, r.y) == Misfit::None;
  };
  uint32_t state = seed;
  uint64_t budget = 64 * uint64_t{count} + 65536;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t part = mix::part_at(things, i);
    if (!movable(part) || part == originals[i] || fits(part, i)) continue;
    ++w.tally.misfits;
    state = state * 22695477u + 1u;
    const uint32_t start = static_cast<uint32_t>((uint64_t{count} * ((state >> 16) & 0x7FFF)) / 32768u);
    bool done = false;
    uint32_t k = 0;
    for (; k < count && !done && budget > 0; ++k, --budget) {
      const uint32_t j = (start + k) % count;
      const uint16_t other = mix::part_at(things, j);
      if (j == i || other == part || !movable(other) || !fits(other, i) || !fits(part, j)) continue;
      mix::set_part(things, i, other);
      mix::set_part(things, j, part);
      done = true;
    }
    w.longest = std::max(w.longest, k);
    w.steps += k;
    if (done) {
      ++w.tally.exchanged;
    } else {
      mix::set_part(things, i, originals[i]);
      ++w.tally.originals;
    }
  }
  w.spent = budget == 0;
  return w;
}

// Records at random places of the box, with Parts drawn from `parts`; each
// record's original is a stimpak, so every other Part counts as changed.
std::vector<uint8_t> crowd(uint32_t seed, uint32_t n, int x0, int y0, int x1, int y1, const std::vector<uint16_t>& parts,
                           std::vector<uint16_t>& originals) {
  std::vector<Rec> in;
  uint32_t s = seed;
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 8; };
  for (uint32_t i = 0; i < n; ++i) {
    const int x = x0 + static_cast<int>(next() % static_cast<uint32_t>(x1 - x0));
    const int y = y0 + static_cast<int>(next() % static_cast<uint32_t>(y1 - y0));
    in.push_back(Rec{parts[next() % parts.size()], static_cast<int16_t>(x), static_cast<int16_t>(y), kStimpak});
  }
  return records(in, originals);
}

// A hall of 2048 x 1024 with a pillar, beside a room of 1024 x 1024 too low
// for a cyberdemon or a spider.
MapBuilder hall_and_low_room() {
  MapBuilder m;
  int hall = m.sector(0, 128), low = m.sector(0, 72);
  m.line(0, 0, 0, 1024, hall);
  m.line(0, 1024, 2048, 1024, hall);
  m.line(2048, 0, 0, 0, hall);
  m.line(2048, 1024, 2048, 0, hall, low);
  m.line(2048, 1024, 3072, 1024, low);
  m.line(3072, 1024, 3072, 0, low);
  m.line(3072, 0, 2048, 0, low);
  // The pillar's walls face out, into the hall.
  m.line(900, 400, 1100, 400, hall);
  m.line(1100, 400, 1100, 600, hall);
  m.line(1100, 600, 900, 600, hall);
  m.line(900, 600, 900, 400, hall);
  return m;
}

TEST(FitPass, FindsThePartnersAndSpendsTheBudgetOfThePlainWalk) {
  // Mostly cyberdemons, few things that could stand where they cannot.
  const std::vector<uint16_t> kTall = {kCyber, kCyber, kCyber, kCyber, kCyber,   kCyber,
                                       kCyber, kCyber, kImp,   kStimpak, kRedCard};
  mix::MapGeometry hall = hall_and_low_room().geometry();
  struct Crowd {
    const char* what;
    const mix::MapGeometry* geometry;
    uint32_t records;
    int right;  // the crowd stands west of this
    std::vector<uint16_t> parts;
    bool spends;  // the fixture runs the budget out
  };
  std::vector<Crowd> cases = {{"a hall and low room that run out of partners", &hall, 3000, 3072, kTall, true},
                              {"a hall with partners far apart", &hall, 1000, 2200, kTall, false}};
  mix::MapGeometry real;
  if (!mixtest::freedoom1_path().empty()) {
    mix::open_wad(mixtest::freedoom1_path(), mix::WadAccess::ReadOnly);
    mix::find_sections();
    mix::GeometryBuffers buffers;
    EXPECT_EQ(mix::read_map_geometry(0, buffers, real), "");
    mix::close_wad();
    cases.push_back({"E1M1's lines, blockmap and node tree", &real, 800, 0, kTall, false});
  }
  for (const Crowd& c : cases) {
    mix::FitMap map(*c.geometry);
    int32_t x0 = 0, y0 = 0, x1 = c.right, y1 = 1024;
    if (c.geometry == &real) {
      x0 = y0 = INT32_MAX;
      x1 = y1 = INT32_MIN;
      for (const mix::MapLine& l : real.lines) {
        x0 = std::min({x0, l.x1, l.x2});
        y0 = std::min({y0, l.y1, l.y2});
        x1 = std::max({x1, l.x1, l.x2});
        y1 = std::max({y1, l.y1, l.y2});
      }
    }
    for (uint32_t seed : {1u, 77u, 4242u}) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      std::vector<uint16_t> originals;
      std::vector<uint8_t> bytes = crowd(seed, c.records, x0, y0, x1, y1, c.parts, originals), walked = bytes;
      mix::FitTally t = mix::fit_records(map, bytes.data(), originals, seed);
      Walked w = walk_records(map, walked.data(), originals, seed);
      EXPECT_EQ(bytes, walked);
      EXPECT_EQ(t.misfits, w.tally.misfits);
      EXPECT_EQ(t.exchanged, w.tally.exchanged);
      EXPECT_EQ(t.originals, w.tally.originals);
      // The fixture reaches what it is there for: walks that go round the
      // records many times (past them the pass asks its index), and the
      // budget run out or not.
      EXPECT_GT(w.steps, 16u * c.records);
      EXPECT_EQ(w.spent, c.spends);
      EXPECT_GT(t.exchanged, 0u);
    }
  }
}

// Things of every size, many outside the map or in rooms too low for them,
// on two maps in turn: the pass answers for sizes from what one place has
// told of others, and keeps what it learnt between calls, yet decides as
// the plain walk does, each map from its own geometry.
TEST(FitPass, AnswersFromWhatAPlaceHasToldDecideAsTheChecksDo) {
  const std::vector<uint16_t> kEvery = {kCyber, kSpider, kImp, kCaco, 3002, 3006, kColumn,
                                        kBarrel, 50,    54,   kStimpak, kRedCard, kCyber, kSpider};
  mix::MapGeometry hall = hall_and_low_room().geometry(), rooms = two_rooms(0, 60, 0x0002).geometry();
  mix::FitMap hall_map(hall), rooms_map(rooms);
  for (uint32_t seed : {3u, 91u, 2024u}) {
    for (const mix::FitMap* map : {&hall_map, &rooms_map, &hall_map}) {
      SCOPED_TRACE((map == &hall_map ? std::string("hall, seed ") : std::string("rooms, seed ")) + std::to_string(seed));
      std::vector<uint16_t> originals;
      std::vector<uint8_t> bytes = crowd(seed, 1500, -300, -300, 3300, 1300, kEvery, originals), walked = bytes;
      mix::FitTally t = mix::fit_records(*map, bytes.data(), originals, seed);
      Walked w = walk_records(*map, walked.data(), originals, seed);
      EXPECT_EQ(bytes, walked);
      EXPECT_EQ(t.misfits, w.tally.misfits);
      EXPECT_EQ(t.exchanged, w.tally.exchanged);
      EXPECT_EQ(t.originals, w.tally.originals);
      EXPECT_GT(t.exchanged, 0u);
      EXPECT_GT(t.originals, 0u);
    }
  }
}

// A closet, a hall and a room with room for a spider but not a cyberdemon.
MapBuilder closet_hall_and_spider_room() {
  MapBuilder m;
  int closet = m.sector(0, 128), hall = m.sector(0, 128), room = m.sector(0, 105);
  m.line(0, 0, 0, 64, closet);
  m.line(0, 64, 64, 64, closet);
  m.line(64, 0, 0, 0, closet);
  m.line(64, 64, 64, 0, closet, hall);
  m.line(64, 64, 64, 1024, hall);
  m.line(64, 1024, 2048, 1024, hall);
  m.line(2048, 1024, 2048, 600, hall);
  m.line(2048, 600, 2048, 0, hall, room);
  m.line(2048, 0, 64, 0, hall);
  m.line(2048, 600, 2648, 600, room);
  m.line(2648, 600, 2648, 0, room);
  m.line(2648, 0, 2048, 0, room);
  return m;
}

TEST(FitPass, APartnerMetOnTheBudgetsLastStepIsTaken) {
  // 129 cyberdemons in the closet find no partner, each spending a walk
  // of all 1,000 records: 536 steps of the budget are left. Then a spider
  // against the hall's wall, whose one partner is the stimpak in the room,
  // 535 or 536 records on from where its walk starts.
  constexpr uint32_t kCount = 1000, kCybers = 129, kSpiderAt = kCybers;
  mix::MapGeometry g = closet_hall_and_spider_room().geometry();
  mix::FitMap map(g);
  struct Edge {
    uint32_t distance;
    bool exchanged;
  };
  for (const Edge& e : {Edge{535, true}, Edge{536, false}}) {
    SCOPED_TRACE("partner " + std::to_string(e.distance) + " records on");
    // A seed whose spider walk puts the stimpak past the records before it.
    uint32_t seed = 0, stimpak = 0;
    for (uint32_t s = 1; s < 100 && seed == 0; ++s) {
      uint32_t state = s, start = 0;
      for (uint32_t m = 0; m <= kCybers; ++m) {
        state = state * 22695477u + 1u;
        start = static_cast<uint32_t>((uint64_t{kCount} * ((state >> 16) & 0x7FFF)) / 32768u);
      }
      stimpak = (start + e.distance) % kCount;
      if (stimpak > kSpiderAt) seed = s;
    }
    ASSERT_NE(seed, 0u);
    std::vector<Rec> in(kCount, Rec{1, 1000, 500, 1});  // player starts never trade
    for (uint32_t i = 0; i < kCybers; ++i) in[i] = Rec{kCyber, 32, 32, kImp};
    in[kSpiderAt] = Rec{kSpider, 1000, 60, kImp};
    in[stimpak] = Rec{kStimpak, 2348, 300, kStimpak};
    std::vector<uint16_t> originals;
    std::vector<uint8_t> bytes = records(in, originals), walked = bytes;
    mix::FitTally t = mix::fit_records(map, bytes.data(), originals, seed);
    Walked w = walk_records(map, walked.data(), originals, seed);
    EXPECT_EQ(bytes, walked);
    EXPECT_EQ(t.misfits, kCybers + 1);
    EXPECT_EQ(t.exchanged, e.exchanged ? 1u : 0u);
    EXPECT_EQ(t.originals, e.exchanged ? kCybers : kCybers + 1);
    EXPECT_EQ(parts(bytes)[kSpiderAt], e.exchanged ? kStimpak : kImp);
    EXPECT_TRUE(w.spent || e.exchanged);
  }
}

TEST(FitMapSectors, TheWalkFromAPointsBlockEndsWhereTheWalkFromTheRootDoes) {
  if (mixtest::freedoom1_path().empty()) GTEST_SKIP() << "freedoom1.wad is not installed";
  mix::open_wad(mixtest::freedoom1_path(), mix::WadAccess::ReadOnly);
  mix::find_sections();
  mix::GeometryBuffers buffers;
  uint64_t points = 0;
  for (int k = 0; k < mix::wad.map_count && k < 9; ++k) {
    mix::MapGeometry g;
    ASSERT_EQ(mix::read_map_geometry(k, buffers, g), "");
    ASSERT_FALSE(g.nodes.empty());
    ASSERT_GT(g.block_cols, 0);
    mix::FitMap map(g);
    // Every block's corners, the points just inside and outside them and
    // its middle (the first point of a block settles where its walks
    // start), then the same again, from a grid one block larger all round.
    for (int pass = 0; pass < 2; ++pass)
      for (int r = -1; r <= g.block_rows; ++r)
        for (int c = -1; c <= g.block_cols; ++c)
          for (int dx : {0, 1, 64, 126, 127})
            for (int dy : {0, 1, 64, 126, 127}) {
              const int32_t x = g.block_x + 128 * c + dx, y = g.block_y + 128 * r + dy;
              ASSERT_EQ(map.sector_at(x, y), sector_from_root(g, x, y)) << "map " << k << " at " << x << ", " << y;
              ++points;
            }
  }
  mix::close_wad();
  EXPECT_GT(points, 100000u);
}

}  // namespace

namespace engtest {
namespace {

// Whole maps through mixlot: a map with geometry gets the pass, a map whose
// geometry is damaged stays as the seven passes made it.
class FitRun : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::vector<mix::ThingRec> recs;
    for (int i = 0; i < 8; ++i) recs.push_back({32, 32, 0, kImp, 7});
    for (int i = 0; i < 24; ++i)
      recs.push_back({static_cast<int16_t>(120 + 16 * i), static_cast<int16_t>(100 + 12 * i), 0, kImp, 7});
    mixtest::MapBuilder m = closet_and_hall();
    mixtest::WadBuilder w;
    m.add_to(w, "E1M1", recs);
    // The second map lacks its SECTORS lump.
    w.map("E1M2", recs).lump("LINEDEFS", m.linedefs()).lump("SIDEDEFS", m.sidedefs()).lump("VERTEXES", m.vertexes());
    use_wad(w);
    std::vector<uint16_t> list(2 * recs.size(), kImp);
    set_defaultlist(list);
    only_parts({{kCyber, 1}, {kStimpak, 1}});
  }
  std::vector<std::vector<mix::ThingRec>> run(bool fit) {
    std::filesystem::copy_file("DOOM.WAD", "SAVED.WAD", std::filesystem::copy_options::overwrite_existing);
    mix::cfg.options_edit.special_bits = fit ? mix::kFitMode.bit : 0;
    mix::build_ranlst();
    mix::rng_seed(77);
    mix::reset_run_state();
    mix::runstate.seed = 77;
    randomize_maps(1);
    std::vector<std::vector<mix::ThingRec>> out = {map_things(0), map_things(1)};
    std::filesystem::copy_file("SAVED.WAD", "DOOM.WAD", std::filesystem::copy_options::overwrite_existing);
    return out;
  }
};

bool same(const std::vector<mix::ThingRec>& a, const std::vector<mix::ThingRec>& b) {
  return mixtest::things_bytes(a) == mixtest::things_bytes(b);
}

TEST_F(FitRun, DamagedGeometryLeavesTheMapAsThePassesMadeIt) {
  auto plain = run(false);
  ASSERT_TRUE(mix::log_open());
  auto fit = run(true);
  mix::log_close();
  EXPECT_TRUE(same(fit[1], plain[1]));
  EXPECT_EQ(mix::runstate.fit_unfitted_maps, 1u);
  EXPECT_EQ(status_line().substr(0, 36), "E1M2 : No Fit Scan, geometry damaged");
  std::string log = log_text();
  EXPECT_NE(log.find("E1M2 : no Fit Scan: no SECTORS lump\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Fit Scan: "), std::string::npos);

  // The first map: no cyberdemon left in the closet, the rest only moved.
  EXPECT_FALSE(same(fit[0], plain[0]));
  std::multiset<uint16_t> had, has;
  for (size_t i = 0; i < fit[0].size(); ++i) {
    if (fit[0][i].x == 32) {
      EXPECT_NE(fit[0][i].part, kCyber) << i;
    }
    had.insert(plain[0][i].part);
    has.insert(fit[0][i].part);
  }
  EXPECT_EQ(has, had);
  EXPECT_EQ(mix::runstate.fit_originals, 0u);
}

// The geometry lumps lie in the file in another order than the directory
// gives them: the run is the same.
TEST_F(FitRun, LumpsInAnotherFileOrderGiveTheSameRun) {
  auto want = run(true);
  std::vector<uint8_t> bytes = whole_file(dir.file("DOOM.WAD"));
  const size_t at = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<size_t>(bytes[11]) << 24;
  // E1M1's entries: marker, THINGS, then its four geometry lumps.
  std::vector<uint8_t> entries(bytes.begin() + static_cast<long>(at + 2 * 16), bytes.begin() + static_cast<long>(at + 6 * 16));
  for (size_t e = 0; e < 4; ++e)
    std::copy(entries.begin() + static_cast<long>(16 * (3 - e)), entries.begin() + static_cast<long>(16 * (4 - e)),
              bytes.begin() + static_cast<long>(at + (2 + e) * 16));
  mixtest::write_file(dir.file("DOOM.WAD"), bytes);
  mix::close_wad();
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  auto got = run(true);
  EXPECT_EQ(mix::runstate.fit_unfitted_maps, 1u);
  EXPECT_TRUE(same(got[0], want[0]));
  EXPECT_TRUE(same(got[1], want[1]));
}

TEST_F(FitRun, WithoutPartnersTheClosetGetsItsOriginalPartsBack) {
  only_parts({{kCyber, 1}});
  auto fit = run(true);
  int cybers = 0;
  for (const mix::ThingRec& r : fit[0]) {
    if (r.x == 32) {
      EXPECT_EQ(r.part, kImp);
    }
    cybers += r.part == kCyber;
  }
  EXPECT_EQ(cybers, 24);
  EXPECT_EQ(mix::runstate.fit_originals, 8u);
}

// The run's counts and its list of changed maps are those of the maps it
// wrote, whether the pass exchanged Parts, gave them back, or gave back all
// that the walk changed.
TEST_F(FitRun, CountsAndChangedMapsAreThoseOfTheWrittenMaps) {
  struct CountCase {
    const char* what;
    bool closet_only;  // E1M1 holds the closet's eight imps alone
    bool cyber_only;   // else cyberdemons and stimpaks
    size_t listed;     // the default list's entries for the closet-only WAD
    bool log;          // the debug log on: the whole before copy
    uint32_t originals;
    bool e1m1_changed;
  };
  const CountCase kCases[] = {
      {"exchanges", false, false, 0, false, 0, true},
      {"exchanges, the log on", false, false, 0, true, 0, true},
      {"Parts given back", false, true, 0, false, 8, true},
      {"Parts given back, the log on", false, true, 0, true, 8, true},
      {"every change given back", true, true, 16, false, 8, false},
      {"every change given back, the log on", true, true, 16, true, 8, false},
      // Past the list a record's original is its Part as read.
      {"given back past a short list", true, true, 3, false, 8, false},
      {"given back past a short list, the log on", true, true, 3, true, 8, false},
  };
  for (const CountCase& c : kCases) {
    if (c.closet_only) {
      const std::vector<mix::ThingRec> closet(8, mix::ThingRec{32, 32, 0, kImp, 7});
      mixtest::WadBuilder w;
      closet_and_hall().add_to(w, "E1M1", closet);
      // The second map lacks its geometry: it keeps the walk's cyberdemons.
      w.map("E1M2", closet);
      use_wad(w);
      set_defaultlist(std::vector<uint16_t>(c.listed, kImp));
    }
    if (c.cyber_only)
      only_parts({{kCyber, 1}});
    else
      only_parts({{kCyber, 1}, {kStimpak, 1}});
    const std::vector<std::vector<mix::ThingRec>> read = {map_things(0), map_things(1)};
    if (c.log) {
      ASSERT_TRUE(mix::log_open());
    }
    auto written = run(true);
    if (c.log) mix::log_close();
    EXPECT_EQ(mix::runstate.fit_originals, c.originals) << c.what;
    const mix::RunStats got = mix::runstate.runstats;
    mix::runstate.runstats = {};
    for (const auto& map : written)
      for (const mix::ThingRec& r : map) {
        const mix::PartInfo p = mix::find_part_fast(r.part);
        mix::count_part(p.part, p.group, 1);
      }
    EXPECT_EQ(got, mix::runstate.runstats) << c.what;
    ASSERT_EQ(mix::runstate.changed.size(), 2u) << c.what;
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(mix::runstate.changed[k], !same(written[k], read[k])) << c.what << ", map " << k + 1;
    }
    EXPECT_EQ(mix::runstate.changed[0], c.e1m1_changed) << c.what;
  }
}

// Maps in a row whose lumps are the same bytes keep the fit map of the
// first; one that differs in a single height, in a lump, or by damage is
// read as its own, and a damaged one says so every time.
TEST_F(EngineTest, EachMapIsCheckedAgainstItsOwnGeometry) {
  auto closet_of = [](int16_t ceiling) {
    MapBuilder m;
    m.room(0, 0, 64, 64, m.sector(0, ceiling));
    return m;
  };
  const std::vector<mix::ThingRec> imp = {{32, 32, 0, kImp, 7}}, two = {{32, 32, 0, kImp, 7}, {8, 32, 0, kImp, 7}};
  const MapBuilder closet = closet_of(128);
  std::vector<uint8_t> spoilt = closet.linedefs();
  spoilt[10] = 9;  // line 0's front side is not there; the same size
  std::vector<uint8_t> blockmap;
  for (int w : {0, 0, 1, 1, 5, 0xFFFF}) {
    blockmap.push_back(static_cast<uint8_t>(w));
    blockmap.push_back(static_cast<uint8_t>(w >> 8));
  }
  mixtest::WadBuilder w;
  closet.add_to(w, "E1M1", imp);
  closet.add_to(w, "E1M2", two);
  closet_of(40).add_to(w, "E1M3", imp);
  closet.add_to(w, "E1M4", imp);
  w.map("E1M5", imp)
      .lump("LINEDEFS", spoilt)
      .lump("SIDEDEFS", closet.sidedefs())
      .lump("VERTEXES", closet.vertexes())
      .lump("SECTORS", closet.sectors());
  w.map("E1M6", imp).lump("LINEDEFS", closet.linedefs()).lump("SIDEDEFS", closet.sidedefs()).lump("VERTEXES", closet.vertexes());
  // The same closet with a blockmap whose one block holds no line: the
  // check sees no wall.
  closet.add_to(w, "E1M7", {{2, 32, 0, kImp, 7}}).lump("BLOCKMAP", blockmap);
  closet.add_to(w, "E1M8", {{2, 32, 0, kImp, 7}});
  use_wad(w);
  const struct {
    size_t misfits;
    const char* problem;
  } want[] = {{0, ""},
              {1, ""},
              {1, ""},
              {0, ""},
              {0, "line 0 names a vertex, side or sector that is not there"},
              {0, "no SECTORS lump"},
              {0, ""},
              {1, ""}};
  std::vector<mix::MisfitThing> out;
  std::string problem;
  for (int k : {0, 1, 2, 3, 2, 2, 0, 4, 4, 0, 5, 0, 4, 3, 6, 7, 6, 0}) {
    SCOPED_TRACE("map " + std::to_string(k + 1));
    uint32_t records = 0;
    const auto& c = want[k];
    EXPECT_EQ(mix::map_misfits(k, out, problem, records), c.problem[0] == 0);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(out.size(), c.misfits);
    if (k == 2 && out.size() == 1) {
      EXPECT_EQ(out[0].why, static_cast<uint8_t>(Misfit::NoRoom));
    }
    if (k == 7 && out.size() == 1) {
      EXPECT_EQ(out[0].why, static_cast<uint8_t>(Misfit::OneSided));
    }
  }
}

}  // namespace
}  // namespace engtest
