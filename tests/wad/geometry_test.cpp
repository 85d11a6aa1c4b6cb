// The decoding of a map's lumps: one geometry reused map after map, and
// the blockmap's words checked in steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/map_builder.h"
#include "support/wad_builder.h"
#include "wad/geometry.h"
#include "wad/wad.h"

namespace {

using mixtest::MapBuilder;

void expect_same(const mix::MapGeometry& a, const mix::MapGeometry& b, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(a.lines.size(), b.lines.size());
  for (size_t i = 0; i < a.lines.size(); ++i) {
    const mix::MapLine &x = a.lines[i], &y = b.lines[i];
    ASSERT_TRUE(x.x1 == y.x1 && x.y1 == y.y1 && x.x2 == y.x2 && x.y2 == y.y2 && x.left == y.left &&
                x.right == y.right && x.bottom == y.bottom && x.top == y.top && x.flags == y.flags &&
                x.open_floor == y.open_floor && x.open_ceiling == y.open_ceiling && x.front == y.front &&
                x.back == y.back)
        << "line " << i;
  }
  ASSERT_EQ(a.sectors.size(), b.sectors.size());
  for (size_t i = 0; i < a.sectors.size(); ++i)
    ASSERT_TRUE(a.sectors[i].floor == b.sectors[i].floor && a.sectors[i].ceiling == b.sectors[i].ceiling) << i;
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const mix::MapNode &x = a.nodes[i], &y = b.nodes[i];
    ASSERT_TRUE(x.x == y.x && x.y == y.y && x.dx == y.dx && x.dy == y.dy && x.child[0] == y.child[0] &&
                x.child[1] == y.child[1])
        << "node " << i;
  }
  EXPECT_EQ(a.subsector_sector, b.subsector_sector);
  EXPECT_EQ(a.blockmap, b.blockmap);
  EXPECT_EQ(a.block_x, b.block_x);
  EXPECT_EQ(a.block_y, b.block_y);
  EXPECT_EQ(a.block_cols, b.block_cols);
  EXPECT_EQ(a.block_rows, b.block_rows);
}

void words(std::vector<uint8_t>& out, std::initializer_list<int> ws) {
  for (int w : ws) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
}

// Five rooms in a row: twenty lines, one sector each.
MapBuilder five_rooms() {
  MapBuilder m;
  for (int r = 0; r < 5; ++r) m.room(256 * r, 0, 256 * r + 200, 200, m.sector(static_cast<int16_t>(r * 8), 128));
  return m;
}

// A map's lumps, kept alive with their views.
struct Lumps {
  std::vector<uint8_t> v, l, s, sec, nodes, ssectors, segs, blockmap;
  mix::MapLumps views() const {
    mix::MapLumps m;
    m.vertexes = {v.data(), v.size(), true};
    m.linedefs = {l.data(), l.size(), true};
    m.sidedefs = {s.data(), s.size(), true};
    m.sectors = {sec.data(), sec.size(), true};
    m.nodes = {nodes.data(), nodes.size(), true};
    m.ssectors = {ssectors.data(), ssectors.size(), true};
    m.segs = {segs.data(), segs.size(), true};
    m.blockmap = {blockmap.data(), blockmap.size(), true};
    return m;
  }
};

Lumps lumps_of(const MapBuilder& m) {
  Lumps k;
  k.v = m.vertexes();
  k.l = m.linedefs();
  k.s = m.sidedefs();
  k.sec = m.sectors();
  return k;
}

// The five rooms with a blockmap of 2 x 2 blocks and a node tree of one
// partition between the first room and the rest.
Lumps five_rooms_whole() {
  Lumps k = lumps_of(five_rooms());
  words(k.blockmap, {-64, -64, 2, 2, 8, 8, 8, 8, 0});
  for (int i = 0; i < 20; ++i) words(k.blockmap, {i});
  words(k.blockmap, {0xFFFF});
  words(k.segs, {0, 1, 0, 0, 0, 0});
  words(k.segs, {0, 1, 0, 4, 0, 0});
  words(k.ssectors, {1, 0});
  words(k.ssectors, {1, 1});
  words(k.nodes, {228, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0x8001, 0x8000});
  return k;
}

TEST(Geometry, OneGeometryTakesMapAfterMapAsAFreshOneWould) {
  Lumps whole = five_rooms_whole();
  MapBuilder small;
  small.room(0, 0, 64, 64, small.sector(0, 72));
  Lumps bare = lumps_of(small);  // no blockmap, no node tree
  Lumps spoilt = whole;
  spoilt.l[10] = 99;  // line 0's front side is not there
  Lumps bad_tree = whole;
  bad_tree.nodes[24] = 7;  // a child node that is not there
  const struct {
    const char* what;
    const Lumps* lumps;
    const char* problem;
  } kOrder[] = {
      {"the whole map", &whole, ""},
      {"a smaller map without blockmap or nodes", &bare, ""},
      {"the whole map again", &whole, ""},
      {"a damaged line", &spoilt, "line 0 names a vertex, side or sector that is not there"},
      {"the whole map after damage", &whole, ""},
      {"a damaged node tree", &bad_tree, "the node tree is damaged (a node's child)"},
      {"the small map after damage", &bare, ""},
  };
  mix::MapGeometry reused;
  for (const auto& c : kOrder) {
    mix::MapGeometry fresh;
    EXPECT_EQ(mix::decode_geometry(c.lumps->views(), fresh), c.problem) << c.what;
    EXPECT_EQ(mix::decode_geometry(c.lumps->views(), reused), c.problem) << c.what;
    expect_same(reused, fresh, c.what);
  }
  // The whole map holds what it was built with.
  mix::MapGeometry g;
  ASSERT_EQ(mix::decode_geometry(whole.views(), g), "");
  EXPECT_EQ(g.lines.size(), 20u);
  EXPECT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.block_cols, 2);
  EXPECT_EQ(g.lines[5].front, 1);
}

TEST(Geometry, ReadMapAfterMapOfARealWadAsFresh) {
  if (mixtest::freedoom1_path().empty()) GTEST_SKIP() << "freedoom1.wad is not installed";
  mix::open_wad(mixtest::freedoom1_path(), mix::WadAccess::ReadOnly);
  mix::find_sections();
  mix::GeometryBuffers kept;
  mix::MapGeometry reused;
  // Large maps then small ones and back, so that the room both grows and
  // is left over.
  for (int k : {6, 0, 7, 35, 1, 28, 8}) {
    if (k >= mix::wad.map_count) continue;
    mix::GeometryBuffers own;
    mix::MapGeometry fresh;
    ASSERT_EQ(mix::read_map_geometry(k, own, fresh), "") << k;
    ASSERT_EQ(mix::read_map_geometry(k, kept, reused), "") << k;
    ASSERT_FALSE(fresh.nodes.empty());
    expect_same(reused, fresh, "map " + std::to_string(k));
  }
  mix::close_wad();
}

// A lump's name ends at its first NUL, whatever the bytes after it hold.
TEST(Geometry, LumpNamesEndAtTheirFirstNul) {
  const Lumps k = five_rooms_whole();
  mixtest::ScratchDir dir;
  mixtest::WadBuilder w;
  w.map("E1M1", {{32, 32, 0, 1, 7}})
      .lump("LINEDEFS", k.l)
      .lump("SIDEDEFS", k.s)
      .lump("VERTEXES", k.v)
      .lump(std::string("SEGS\0abc", 8), k.segs)
      .lump("SSECTORS", k.ssectors)
      .lump(std::string("NODES\0\x01\x02", 8), k.nodes)
      .lump("SECTORS", k.sec)
      .lump(std::string("REJECT\0R", 8), {0})
      .lump("BLOCKMAP", k.blockmap)
      .lump(std::string("SEGS\0\0\0\0", 8), {});  // a second SEGS: the first is the map's
  w.write(dir.file("DOOM.WAD"));
  mix::open_wad(dir.file("DOOM.WAD"), mix::WadAccess::ReadOnly);
  mix::find_sections();
  mix::GeometryBuffers buffers;
  mix::MapGeometry g;
  EXPECT_EQ(mix::read_map_geometry(0, buffers, g), "");
  EXPECT_EQ(g.nodes.size(), 1u);
  EXPECT_EQ(g.subsector_sector.size(), 2u);
  EXPECT_EQ(g.block_cols, 2);
  mix::close_wad();
}

// A blockmap of the given blocks for the five rooms: the block table, then
// each list as given, in order (words, end marks included).
std::vector<uint8_t> blockmap(const std::vector<int>& block_list, const std::vector<std::vector<int>>& lists,
                              int cols) {
  std::vector<int> at;
  int next = 4 + static_cast<int>(block_list.size());
  for (const auto& l : lists) {
    at.push_back(next);
    next += static_cast<int>(l.size());
  }
  std::vector<uint8_t> out;
  words(out, {0, 0, cols, static_cast<int>(block_list.size()) / cols});
  for (int b : block_list) words(out, {at[static_cast<size_t>(b)]});
  for (const auto& l : lists)
    for (int w : l) words(out, {w});
  return out;
}

TEST(Geometry, EveryWordOfAReachedListIsChecked) {
  Lumps k = lumps_of(five_rooms());
  // Lists of every length up to past two steps of eight words, with the
  // line that is not there (20, or a word just below the end mark) at each
  // place in turn; the same list with line 19 there is sound.
  for (int n = 1; n <= 19; ++n)
    for (int at = 0; at < n; ++at)
      for (int bad : {20, 0xFFFE, 19}) {
        std::vector<int> list(static_cast<size_t>(n), 3);
        list[static_cast<size_t>(at)] = bad;
        list.push_back(0xFFFF);
        k.blockmap = blockmap({0, 0, 0}, {list}, 3);
        mix::MapGeometry g;
        const std::string problem = mix::decode_geometry(k.views(), g);
        EXPECT_EQ(problem, bad == 19 ? "" : "the BLOCKMAP lump is damaged")
            << n << " words, " << bad << " at " << at;
        EXPECT_EQ(g.block_cols, bad == 19 ? 3 : 0);
      }
}

TEST(Geometry, TheFirstAndLastListAreFoundWhereverTheirBlocksAre) {
  Lumps k = lumps_of(five_rooms());
  const std::vector<int> good = {0, 1, 0xFFFF}, other = {2, 0xFFFF};
  // Blocks of 3 and of 12 (the table in one step and more), the list that
  // comes first in the lump named by the first, a middle or the last block.
  for (int blocks : {3, 12})
    for (int lowest_at : {0, blocks / 2, blocks - 1}) {
      std::vector<int> table(static_cast<size_t>(blocks), 2);
      table[static_cast<size_t>(lowest_at)] = 1;
      SCOPED_TRACE(std::to_string(blocks) + " blocks, the first list at block " + std::to_string(lowest_at));
      // Words before the first list that no block reaches may hold anything.
      k.blockmap = blockmap(table, {{99, 99}, good, other}, blocks);
      mix::MapGeometry g;
      EXPECT_EQ(mix::decode_geometry(k.views(), g), "");
      EXPECT_EQ(g.block_rows, 1);
      // A line that is not there in the first list is found.
      k.blockmap = blockmap(table, {{99, 99}, {5, 20, 0xFFFF}, other}, blocks);
      EXPECT_EQ(mix::decode_geometry(k.views(), g), "the BLOCKMAP lump is damaged");
      // The last list without its end mark runs off the lump, even when only
      // one block reaches it.
      std::vector<int> rest(static_cast<size_t>(blocks), 1);
      rest[static_cast<size_t>(lowest_at)] = 2;
      k.blockmap = blockmap(rest, {{99}, good, {2, 3}}, blocks);
      EXPECT_EQ(mix::decode_geometry(k.views(), g), "the BLOCKMAP lump is damaged");
      // A block pointing past the lump's end.
      k.blockmap = blockmap(table, {{99, 99}, good, other}, blocks);
      const size_t entry = 8 + 2 * static_cast<size_t>(lowest_at == 0 ? blocks - 1 : 0);
      k.blockmap[entry] = 0xF0;
      EXPECT_EQ(mix::decode_geometry(k.views(), g), "the BLOCKMAP lump is damaged");
    }
}

// A node's child is a node before it or a subsector that is there, on
// either side; each node keeps its partition line, signs and all.
TEST(Geometry, NodeChildrenAndPartitions) {
  const struct {
    int child;
    bool fine;
  } kChildren[] = {{0, true},       {1, true},       {2, false},      {3, false},      {0x7FFF, false},
                   {0x8000, true},  {0x8001, true},  {0x8002, false}, {0xFFFF, false}};
  for (int side = 0; side < 2; ++side)
    for (const auto& c : kChildren) {
      SCOPED_TRACE("child " + std::to_string(c.child) + " on side " + std::to_string(side));
      Lumps k = five_rooms_whole();
      k.nodes.clear();
      words(k.nodes, {228, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0x8001, 0x8000});
      words(k.nodes, {-300, 7, -1, -32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8001});
      words(k.nodes, {32767, -5, 40, 1, 0, 0, 0, 0, 0, 0, 0, 0, side == 0 ? c.child : 1, side == 1 ? c.child : 1});
      mix::MapGeometry g;
      const std::string problem = mix::decode_geometry(k.views(), g);
      EXPECT_EQ(problem, c.fine ? "" : "the node tree is damaged (a node's child)");
      if (!c.fine) continue;
      ASSERT_EQ(g.nodes.size(), 3u);
      const mix::MapNode& n = g.nodes[1];
      EXPECT_TRUE(n.x == -300 && n.y == 7 && n.dx == -1 && n.dy == -32768 && n.child[0] == 0 && n.child[1] == 0x8001);
      EXPECT_TRUE(g.nodes[2].x == 32767 && g.nodes[2].y == -5 && g.nodes[2].dx == 40 && g.nodes[2].dy == 1);
      EXPECT_EQ(g.nodes[2].child[side], c.child);
    }
}

// Every index of every line is checked, whichever place of the lump it
// has; the first line that names what is not there is the one reported.
TEST(Geometry, EachIndexOfEachLineIsCheckedAndTheFirstBadLineNamed) {
  const Lumps sound = lumps_of(five_rooms());  // 20 lines, vertexes and sides; 5 sectors
  const size_t lines = sound.l.size() / 14;
  ASSERT_EQ(lines, 20u);
  auto bad_at = [](size_t i) { return "line " + std::to_string(i) + " names a vertex, side or sector that is not there"; };
  const struct {
    const char* field;
    size_t at;
    int value;
    bool fine;
  } kCases[] = {
      {"first vertex", 0, 20, false},  {"first vertex", 0, 0xFFFF, false}, {"first vertex", 0, 19, true},
      {"second vertex", 2, 20, false}, {"second vertex", 2, 0xFFFE, false}, {"right side", 10, 20, false},
      {"right side", 10, 0xFFFF, false}, {"right side", 10, 19, true},     {"left side", 12, 20, false},
      {"left side", 12, 0xFFFE, false}, {"left side", 12, 19, true},       {"left side", 12, 0xFFFF, true},
  };
  for (const auto& c : kCases)
    for (size_t i = 0; i < lines; ++i)
      for (bool later : {false, true}) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value) + " at line " + std::to_string(i) +
                     (later ? ", line 19 bad too" : ""));
        if (later && i == 19) continue;
        Lumps k = sound;
        k.l[i * 14 + c.at] = static_cast<uint8_t>(c.value);
        k.l[i * 14 + c.at + 1] = static_cast<uint8_t>(c.value >> 8);
        // A later line that is bad too does not hide this one.
        if (later) k.l[19 * 14 + 10] = 99;
        mix::MapGeometry g;
        const std::string problem = mix::decode_geometry(k.views(), g);
        EXPECT_EQ(problem, !c.fine ? bad_at(i) : later ? bad_at(19) : "");
      }
  // A side whose sector is not there matters only to a line that names it.
  Lumps extra = sound;
  extra.s.resize(extra.s.size() + 30, 0);
  extra.s[extra.s.size() - 2] = 5;
  mix::MapGeometry g;
  EXPECT_EQ(mix::decode_geometry(extra.views(), g), "");
  extra.l[13 * 14 + 12] = 20;  // line 13's left side is the extra one
  EXPECT_EQ(mix::decode_geometry(extra.views(), g), bad_at(13));
}

// A map of 65,536 vertexes and sides may name the last of each.
TEST(Geometry, TheLastOfSixtyFiveThousandVertexesAndSidesIsThere) {
  Lumps k = lumps_of(five_rooms());
  k.v.resize(65536 * 4, 0);
  k.s.resize(65536 * 30, 0);
  k.v[65535 * 4] = 7;  // at (7, 0)
  for (size_t at : {size_t{0}, size_t{10 * 14}}) {
    k.l[at] = k.l[at + 1] = 0xFF;
    k.l[at + 10] = k.l[at + 11] = 0xFF;
    k.l[at + 12] = 0xFE;
    k.l[at + 13] = 0xFF;
  }
  mix::MapGeometry g;
  ASSERT_EQ(mix::decode_geometry(k.views(), g), "");
  EXPECT_EQ(g.lines[10].x1, 7);
  EXPECT_EQ(g.lines[10].y1, 0);
  EXPECT_EQ(g.lines[10].back, 0);
}

// The ends and the box of lines that run every way.
TEST(Geometry, EachLineHoldsItsEndsAndItsBox) {
  MapBuilder m;
  const int s = m.sector(0, 128);
  const int ends[][4] = {{0, 0, 100, 50},  {100, 50, 0, 0}, {-300, 20, -300, -40}, {-32768, 32767, 32767, -32768},
                         {5, 5, 5, 5},     {10, -10, -10, 10}, {0, 200, 50, 200}, {7, 8, 9, 10}, {9, 10, 7, 8}};
  for (const auto& e : ends) m.line(e[0], e[1], e[2], e[3], s);
  const Lumps k = lumps_of(m);
  mix::MapGeometry g;
  ASSERT_EQ(mix::decode_geometry(k.views(), g), "");
  ASSERT_EQ(g.lines.size(), std::size(ends));
  for (size_t i = 0; i < std::size(ends); ++i) {
    const auto& e = ends[i];
    const mix::MapLine& l = g.lines[i];
    EXPECT_TRUE(l.x1 == e[0] && l.y1 == e[1] && l.x2 == e[2] && l.y2 == e[3]) << "line " << i;
    EXPECT_TRUE(l.left == std::min(e[0], e[2]) && l.right == std::max(e[0], e[2]) && l.bottom == std::min(e[1], e[3]) &&
                l.top == std::max(e[1], e[3]))
        << "line " << i;
  }
}

}  // namespace
