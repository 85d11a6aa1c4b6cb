#include "wad/geometry.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <cstring>

#include "platform/files.h"
#include "shell/le.h"
#include "wad/wad.h"

namespace mix {

namespace {

constexpr size_t kVertexSize = 4, kLinedefSize = 14, kSidedefSize = 30, kSectorSize = 26, kNodeSize = 28,
                 kSubsectorSize = 4, kSegSize = 12;
constexpr uint16_t kNoSide = 0xFFFF;

std::string name_of(const std::array<char, 8>& name) {
  char n[9] = {};
  std::memcpy(n, name.data(), 8);
  return n;
}

// The lumps a map may hold after its THINGS lump.
bool is_map_lump(const std::string& n) {
  static const char* const kNames[] = {"LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",    "SSECTORS",
                                       "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP", "BEHAVIOR"};
  for (const char* k : kNames)
    if (n == k) return true;
  return false;
}

// Every block's list checked once: inside the lump, ended, and naming only
// lines that are there.
std::string decode_blockmap(const MapLumps::View& v, size_t lines, MapGeometry& g) {
  g.blockmap.clear();
  g.block_cols = g.block_rows = 0;
  if (!v.present || v.size == 0) return "";
  const std::string bad = "the BLOCKMAP lump is damaged";
  if (v.size % 2 != 0 || v.size < 8) return bad;
  const size_t words = v.size / 2;
  g.blockmap.resize(words);
  if constexpr (std::endian::native == std::endian::little)
    std::memcpy(g.blockmap.data(), v.data, words * 2);
  else
    for (size_t i = 0; i < words; ++i) g.blockmap[i] = le16(v.data + 2 * i);
  g.block_x = static_cast<int16_t>(g.blockmap[0]);
  g.block_y = static_cast<int16_t>(g.blockmap[1]);
  const size_t cols = g.blockmap[2], rows = g.blockmap[3];
  if (4 + cols * rows > words) return bad;
  const uint16_t* const w = g.blockmap.data();
  const size_t blocks = cols * rows;
  // Most lumps: from the first list on, no word names a line that is not
  // there, so a list ends inside the lump if an end mark follows it.
  size_t lowest = words;
  for (size_t b = 0; b < blocks; ++b) lowest = std::min<size_t>(lowest, w[4 + b]);
  bool clean = true;
  for (size_t at = lowest; at < words; ++at) clean &= w[at] == 0xFFFF || w[at] < lines;
  if (clean) {
    size_t last_end = words;
    while (last_end > lowest && w[last_end - 1] != 0xFFFF) --last_end;
    // last_end - 1 is the last end mark, when last_end > lowest.
    for (size_t b = 0; b < blocks; ++b)
      if (w[4 + b] >= last_end) return bad;
    g.block_cols = static_cast<int>(cols);
    g.block_rows = static_cast<int>(rows);
    return "";
  }
  // Else whether the list from each word on ends inside the lump: one pass
  // from the end, so that a list many blocks share is walked once.
  thread_local std::vector<uint8_t> ends;
  ends.resize(words + 1);
  // A local pointer: a store through bytes could alias the vectors' own.
  uint8_t* const e = ends.data();
  uint8_t ok = 0;
  e[words] = 0;
  for (size_t at = words; at-- > 0;) {
    const uint16_t line = w[at];
    ok = line == 0xFFFF ? 1 : line < lines ? ok : 0;
    e[at] = ok;
  }
  for (size_t b = 0; b < blocks; ++b) {
    const size_t at = w[4 + b];
    if (at >= words || !e[at]) return bad;
  }
  g.block_cols = static_cast<int>(cols);
  g.block_rows = static_cast<int>(rows);
  return "";
}

}  // namespace

std::string decode_geometry(const MapLumps& l, MapGeometry& g) {
  g.lines.clear();
  g.sectors.clear();
  g.nodes.clear();
  g.subsector_sector.clear();
  g.blockmap.clear();
  g.block_cols = g.block_rows = 0;
  struct Need {
    const MapLumps::View& v;
    const char* name;
    size_t record;
  };
  for (const Need& n : {Need{l.vertexes, "VERTEXES", kVertexSize}, Need{l.linedefs, "LINEDEFS", kLinedefSize},
                        Need{l.sidedefs, "SIDEDEFS", kSidedefSize}, Need{l.sectors, "SECTORS", kSectorSize}}) {
    if (!n.v.present) return std::string("no ") + n.name + " lump";
    if (n.v.size % n.record != 0 || (n.v.size > 0 && n.v.data == nullptr))
      return std::string(n.name) + " lump of " + std::to_string(n.v.size) + " bytes is damaged";
  }
  const size_t vertexes = l.vertexes.size / kVertexSize, sides = l.sidedefs.size / kSidedefSize,
               sectors = l.sectors.size / kSectorSize, lines = l.linedefs.size / kLinedefSize;
  g.sectors.resize(sectors);
  for (size_t s = 0; s < sectors; ++s) {
    const uint8_t* p = l.sectors.data + s * kSectorSize;
    g.sectors[s] = MapSector{les16(p), les16(p + 2)};
  }
  // Branch-free, as one-sided and two-sided lines come mixed: every index
  // is checked, reads stay inside the lumps, and a line that names what is
  // not there is looked for again once the loop is done.
  auto line_ok = [&](const uint8_t* p, uint16_t& right_sector, uint16_t& left_sector) {
    uint16_t v1 = le16(p), v2 = le16(p + 2), right = le16(p + 10), left = le16(p + 12);
    const bool two = left != kNoSide, one = !two;
    right_sector = le16(l.sidedefs.data + size_t{right < sides ? right : 0u} * kSidedefSize + 28);
    left_sector = le16(l.sidedefs.data + size_t{two && left < sides ? left : 0u} * kSidedefSize + 28);
    return (v1 < vertexes) & (v2 < vertexes) & (right < sides) & (right_sector < sectors) &
           (one | ((left < sides) & (left_sector < sectors)));
  };
  g.lines.resize(lines);
  bool all = lines == 0 || (sides > 0 && vertexes > 0 && sectors > 0);
  for (size_t i = 0; i < lines && all; ++i) {
    const uint8_t* p = l.linedefs.data + i * kLinedefSize;
    uint16_t rs, ls;
    all &= line_ok(p, rs, ls);
    const uint16_t v1 = le16(p), v2 = le16(p + 2);
    MapLine& m = g.lines[i];
    m.flags = le16(p + 4);
    m.front = rs;
    m.back = le16(p + 12) != kNoSide ? int32_t{ls} : -1;
    const uint8_t* a = l.vertexes.data + size_t{v1 < vertexes ? v1 : 0u} * kVertexSize;
    const uint8_t* b = l.vertexes.data + size_t{v2 < vertexes ? v2 : 0u} * kVertexSize;
    m.x1 = les16(a);
    m.y1 = les16(a + 2);
    m.x2 = les16(b);
    m.y2 = les16(b + 2);
    m.left = std::min(m.x1, m.x2);
    m.right = std::max(m.x1, m.x2);
    m.bottom = std::min(m.y1, m.y2);
    m.top = std::max(m.y1, m.y2);
    // Both sides' sectors are checked once the loop is done; until then
    // read within the table.
    const MapSector& f = g.sectors[rs < sectors ? rs : 0u];
    const MapSector& k = g.sectors[ls < sectors ? ls : 0u];
    m.open_floor = std::max(f.floor, k.floor);
    m.open_ceiling = std::min(f.ceiling, k.ceiling);
  }
  if (!all) {
    size_t i = 0;
    for (uint16_t rs, ls; i < lines && sides > 0 && vertexes > 0 && line_ok(l.linedefs.data + i * kLinedefSize, rs, ls); ++i) {
    }
    g = MapGeometry{};
    return "line " + std::to_string(i) + " names a vertex, side or sector that is not there";
  }
  if (std::string problem = decode_blockmap(l.blockmap, lines, g); !problem.empty()) {
    g = MapGeometry{};
    return problem;
  }
  // The node tree only when it is there in the game's own format (other
  // node formats leave SSECTORS and SEGS empty).
  if (l.nodes.size == 0 || l.ssectors.size == 0 || l.segs.size == 0) return "";
  auto damaged = [&g](const char* what) {
    g = MapGeometry{};
    return std::string("the node tree is damaged (") + what + ")";
  };
  if (l.nodes.size % kNodeSize != 0 || l.ssectors.size % kSubsectorSize != 0 || l.segs.size % kSegSize != 0)
    return damaged("lump sizes");
  const size_t nodes = l.nodes.size / kNodeSize, subsectors = l.ssectors.size / kSubsectorSize,
               segs = l.segs.size / kSegSize;
  g.subsector_sector.resize(subsectors);
  for (size_t s = 0; s < subsectors; ++s) {
    uint16_t first = le16(l.ssectors.data + s * kSubsectorSize + 2);
    if (first >= segs) return damaged("a subsector's first seg");
    const uint8_t* seg = l.segs.data + size_t{first} * kSegSize;
    uint16_t line = le16(seg + 6), side = le16(seg + 8);
    if (line >= lines || side > 1) return damaged("a seg's line");
    const int32_t sides_of[2] = {g.lines[line].front, g.lines[line].back};
    int32_t sector = sides_of[side];
    if (sector < 0) return damaged("a seg on a side that is not there");
    g.subsector_sector[s] = sector;
  }
  g.nodes.resize(nodes);
  unsigned children_ok = 1;
  for (size_t n = 0; n < nodes; ++n) {
    const uint8_t* p = l.nodes.data + n * kNodeSize;
    MapNode& m = g.nodes[n];
    const uint16_t c0 = le16(p + 24), c1 = le16(p + 26);
    m = MapNode{les16(p), les16(p + 2), les16(p + 4), les16(p + 6), {c0, c1}};
    // Children come before their parent, so a walk from the root ends.
    // Without branches: the two kinds of child come mixed.
    auto ok = [&](uint16_t c) {
      const size_t limit = (c & kSubsectorBit) ? subsectors : n;
      return static_cast<unsigned>(static_cast<size_t>(c & ~kSubsectorBit) < limit);
    };
    children_ok &= ok(c0) & ok(c1);
  }
  if (!children_ok) return damaged("a node's child");
  return "";
}

std::string read_map_geometry(int k, GeometryBuffers& buf, MapGeometry& g) {
  g.lines.clear();
  g.sectors.clear();
  g.nodes.clear();
  g.subsector_sector.clear();
  g.blockmap.clear();
  g.block_cols = g.block_rows = 0;
  if (k < 0 || k >= wad.map_count) return "no such map";
  // The map's own lumps follow its THINGS entry; ten is the most a map has.
  const uint32_t first = wad.things_index[static_cast<size_t>(k)] + 1;
  uint32_t n = first >= wad.directory_entries ? 0 : wad.directory_entries - first < 10 ? wad.directory_entries - first : 10;
  uint8_t dir[10 * kWadEntrySize];
  if (!pc::f_read_exact(wad.handle, dir, n * kWadEntrySize, uint64_t{wad.directory_at} + uint64_t{first} * kWadEntrySize))
    return "the directory cannot be read";
  MapLumps lumps;
  MapLumps::View* const views[] = {&lumps.vertexes, &lumps.linedefs, &lumps.sidedefs, &lumps.sectors,
                                   &lumps.nodes,    &lumps.ssectors, &lumps.segs,     &lumps.blockmap};
  static const char* const kWanted[] = {"VERTEXES", "LINEDEFS", "SIDEDEFS", "SECTORS",
                                        "NODES",    "SSECTORS", "SEGS",     "BLOCKMAP"};
  // The lumps the check reads, in directory order, up to the first one that
  // stops the map (kept in `stop`, given once the lumps before it are read).
  struct Want {
    const char* name;
    WadEntry e;
    MapLumps::View* view;
    size_t at = 0;  // offset in buf.bytes
  };
  Want want[8];
  size_t wants = 0;
  std::string stop;
  for (uint32_t i = 0; i < n && stop.empty(); ++i) {
    WadEntry e;
    wad_entry_read(dir + i * kWadEntrySize, e);
    std::string name = name_of(e.name);
    if (!is_map_lump(name)) break;
    if (name == "BEHAVIOR") {
      stop = "a map of another format (BEHAVIOR lump)";
      break;
    }
    for (size_t s = 0; s < 8; ++s) {
      if (name != kWanted[s] || views[s]->present) continue;
      if (uint64_t{e.filepos} + e.size > wad.file_length) {
        stop = name + " lump lies outside the file";
        break;
      }
      views[s]->present = true;
      want[wants++] = Want{kWanted[s], e, views[s]};
    }
  }
  // One buffer for them all, laid out in file order, grown only: the next
  // map reuses the room. Lumps that follow each other in the file (as a
  // map's lumps do) come in with one read.
  size_t total = 0;
  Want* order[8];
  for (size_t w = 0; w < wants; ++w) order[w] = &want[w];
  for (size_t w = 1; w < wants; ++w)
    for (size_t v = w; v > 0 && order[v - 1]->e.filepos > order[v]->e.filepos; --v) std::swap(order[v - 1], order[v]);
  for (size_t w = 0; w < wants; ++w) {
    order[w]->at = total;
    total += order[w]->e.size;
  }
  if (buf.bytes.size() < total) buf.bytes.resize(total);
  bool read_all = stop.empty();
  for (size_t w = 0; w < wants && read_all;) {
    size_t end = w + 1;
    uint64_t upto = uint64_t{order[w]->e.filepos} + order[w]->e.size;
    while (end < wants && order[end]->e.filepos == upto) upto += order[end++]->e.size;
    const size_t size = static_cast<size_t>(upto - order[w]->e.filepos);
    if (!pc::f_read_exact(wad.handle, buf.bytes.data() + order[w]->at, size, order[w]->e.filepos)) read_all = false;
    w = end;
  }
  if (!read_all) {
    // One by one, in directory order, so that the lump that fails is named.
    for (size_t w = 0; w < wants; ++w) {
      const Want& x = want[w];
      if (!pc::f_read_exact(wad.handle, buf.bytes.data() + x.at, x.e.size, x.e.filepos))
        return std::string(x.name) + " lump cannot be read";
    }
  }
  if (!stop.empty()) return stop;
  for (size_t w = 0; w < wants; ++w) *want[w].view = MapLumps::View{buf.bytes.data() + want[w].at, want[w].e.size, true};
  return decode_geometry(lumps, g);
}

}  // namespace mix
