// A map's lines and sectors, read from the lumps that follow its THINGS
// lump: what it takes to tell whether a thing can stand at a place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mix {

struct MapLine {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // from the first vertex to the second
  int32_t left = 0, right = 0, bottom = 0, top = 0;  // the box around it
  uint16_t flags = 0;
  // The opening of a two-sided line: the higher floor, the lower ceiling.
  int16_t open_floor = 0, open_ceiling = 0;
  int32_t front = -1;  // sector of the right side
  int32_t back = -1;   // sector of the left side; -1 for a one-sided line
};

struct MapSector {
  int16_t floor = 0;
  int16_t ceiling = 0;
};

// A partition of the map's node tree: the line (x, y) + t (dx, dy), and
// its two children (bit 15 set: a subsector).
struct MapNode {
  int32_t x = 0, y = 0, dx = 0, dy = 0;
  uint16_t child[2] = {0, 0};
};
inline constexpr uint16_t kSubsectorBit = 0x8000;

struct MapGeometry {
  std::vector<MapLine> lines;
  std::vector<MapSector> sectors;
  // The node tree, as the game finds the sector of a point; empty for a map
  // without one (the sector is then found by the lines alone).
  std::vector<MapNode> nodes;
  std::vector<int32_t> subsector_sector;
  // The game's own grid of lines (blocks of 128 units from the origin): per
  // block, the offset in words of its list of line numbers, each list ending
  // in 0xFFFF. Empty for a map without one (a grid is then built).
  int32_t block_x = 0, block_y = 0;
  int block_cols = 0, block_rows = 0;
  std::vector<uint16_t> blockmap;  // the whole lump, as words
};

// Line flags the fit check reads.
inline constexpr uint16_t kLineBlocking = 0x0001;
inline constexpr uint16_t kLineBlocksMonsters = 0x0002;

// The raw lumps of a map, as views into bytes read elsewhere.
struct MapLumps {
  struct View {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool present = false;
  };
  View vertexes, linedefs, sidedefs, sectors;
  View nodes, ssectors, segs;  // all three, or the map has no node tree
  View blockmap;
};

// Decodes the four lumps into g, checking every size and index. Empty on
// success, else what is wrong (g is then empty).
std::string decode_geometry(const MapLumps& lumps, MapGeometry& g);

// The lumps' bytes between maps, kept so that each map reuses them; grown
// without clearing, as the reads fill them.
struct GeometryBuffers {
  std::unique_ptr<uint8_t[]> bytes;
  size_t room = 0;
};

// Reads the geometry of map slot k of the map table from the open WAD: the
// lumps after its THINGS entry, up to the next lump that is no map lump.
// Empty on success, else what is missing or damaged (g is then empty).
std::string read_map_geometry(int k, GeometryBuffers& buffers, MapGeometry& g);

// Reads the lumps of map after map, keeping the bytes of the last ones so
// that a map whose lumps are the same bytes (a WAD of copies of one map)
// can keep what was made of them.
class MapLumpReader {
 public:
  // The lumps of map slot k as views into bytes kept here until the next
  // read. Empty on success, else what is missing or cannot be read. same:
  // they are, byte for byte and lump for lump, those of the last read that
  // succeeded.
  std::string read(int k, MapLumps& lumps, bool& same);

 private:
  GeometryBuffers kept_, spare_;
  MapLumps last_;  // views into kept_
  bool have_last_ = false;
};

}  // namespace mix
