#include "wad/geometry.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A lump's name as one number of its eight bytes, those from its first
// NUL on taken as 0: a name is then known by one comparison.
constexpr uint64_t name_key(const char* n) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8 && n[i] != 0; ++i) key |= uint64_t{static_cast<uint8_t>(n[i])} << (8 * i);
  return key;
}

// The lumps a map may hold after its THINGS lump.
bool is_map_lump(uint64_t key) {
  static constexpr uint64_t kNames[] = {name_key("LINEDEFS"), name_key("SIDEDEFS"), name_key("VERTEXES"),
                                        name_key("SEGS"),     name_key("SSECTORS"), name_key("NODES"),
                                        name_key("SECTORS"),  name_key("REJECT"),   name_key("BLOCKMAP"),
                                        name_key("BEHAVIOR")};
  for (uint64_t k : kNames)
    if (key == k) return true;
  return false;
}

// i where ok, else 0 (a record every lump that is read has), by a mask:
// whether an index is there is as likely one way as the other, so no
// branch should hang on it.
inline size_t or_zero(size_t i, bool ok) { return i & (size_t{0} - size_t{ok}); }

// Sizes v to n elements that are all about to be written: only what is
// added is cleared, and the room stays for the next map.
template <class T>
void size_for(std::vector<T>& v, size_t n) {
  if (v.size() != n) v.resize(n);
}

void empty(MapGeometry& g) {
  g.lines.clear();
  g.sectors.clear();
  g.nodes.clear();
  g.subsector_sector.clear();
  g.blockmap.clear();
  g.block_x = g.block_y = 0;
  g.block_cols = g.block_rows = 0;
}

// Eight words a step where the compiler has vectors, else one by one.
using Words = uint16_t __attribute__((vector_size(16)));
constexpr size_t kStep = sizeof(Words) / sizeof(uint16_t);

Words load_words(const uint16_t* w) {
  Words v;
  std::memcpy(&v, w, sizeof v);
  return v;
}

// The lowest and highest of n words (lo and hi stay when n is 0).
void span_of(const uint16_t* w, size_t n, uint16_t& lo, uint16_t& hi) {
  size_t i = 0;
  if (n >= kStep) {
    Words vlo = load_words(w), vhi = vlo;
    for (i = kStep; i + kStep <= n; i += kStep) {
      const Words v = load_words(w + i);
      const Words below = reinterpret_cast<Words>(v < vlo), above = reinterpret_cast<Words>(v > vhi);
      vlo = (v & below) | (vlo & ~below);
      vhi = (v & above) | (vhi & ~above);
    }
    for (size_t j = 0; j < kStep; ++j) {
      lo = std::min(lo, vlo[j]);
      hi = std::max(hi, vhi[j]);
    }
  }
  for (; i < n; ++i) {
    lo = std::min(lo, w[i]);
    hi = std::max(hi, w[i]);
  }
}

// Whether each of n words is an end mark or a line that is there: one more
// than the word, in 16 bits, is at most the count of lines exactly then
// (an end mark wraps to 0).
bool only_ends_and_lines(const uint16_t* w, size_t n, size_t lines) {
  const uint16_t limit = static_cast<uint16_t>(std::min<size_t>(lines, 0xFFFF));
  size_t i = 0;
  Words over = {};
  const Words lim = Words{} + limit;
  for (; i + kStep <= n; i += kStep) over |= reinterpret_cast<Words>((load_words(w + i) + 1) > lim);
  uint16_t any = 0;
  for (size_t j = 0; j < kStep; ++j) any |= over[j];
  for (; i < n; ++i) any |= static_cast<uint16_t>(static_cast<uint16_t>(w[i] + 1) > limit);
  return any == 0;
}

// Every block's list checked once: inside the lump, ended, and naming only
// lines that are there.
std::string decode_blockmap(const MapLumps::View& v, size_t lines, MapGeometry& g) {
  g.block_x = g.block_y = 0;
  g.block_cols = g.block_rows = 0;
  if (!v.present || v.size == 0) {
    g.blockmap.clear();
    return "";
  }
  const std::string bad = "the BLOCKMAP lump is damaged";
  if (v.size % 2 != 0 || v.size < 8) return bad;
  const size_t words = v.size / 2;
  size_for(g.blockmap, words);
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
  uint16_t low = 0xFFFF, highest = 0;
  span_of(w + 4, blocks, low, highest);
  const size_t lowest = blocks == 0 ? words : std::min<size_t>(words, low);
  if (only_ends_and_lines(w + lowest, words - lowest, lines)) {
    size_t last_end = words;
    while (last_end > lowest && w[last_end - 1] != 0xFFFF) --last_end;
    // last_end - 1 is the last end mark, when last_end > lowest.
    if (blocks > 0 && highest >= last_end) return bad;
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

// The first line that names a vertex, side or sector that is not there
// (the lumps hold at least one of each).
size_t first_bad_line(const MapLumps& l) {
  const size_t vertexes = l.vertexes.size / kVertexSize, sides = l.sidedefs.size / kSidedefSize,
               sectors = l.sectors.size / kSectorSize, lines = l.linedefs.size / kLinedefSize;
  auto sector_of = [&](uint16_t s) { return le16(l.sidedefs.data + size_t{s} * kSidedefSize + 28); };
  size_t i = 0;
  for (; i < lines; ++i) {
    const uint8_t* p = l.linedefs.data + i * kLinedefSize;
    const uint16_t v1 = le16(p), v2 = le16(p + 2), right = le16(p + 10), left = le16(p + 12);
    if (v1 >= vertexes || v2 >= vertexes || right >= sides || sector_of(right) >= sectors) break;
    if (left != kNoSide && (left >= sides || sector_of(left) >= sectors)) break;
  }
  return i;
}

// The ends of a line and its box, from its two vertexes: four words that
// become eight numbers, a step each where there are vectors (the compiler
// would pack them one by one).
static_assert(offsetof(MapLine, y1) == offsetof(MapLine, x1) + 4 && offsetof(MapLine, x2) == offsetof(MapLine, x1) + 8 &&
              offsetof(MapLine, y2) == offsetof(MapLine, x1) + 12 && offsetof(MapLine, left) == offsetof(MapLine, x1) + 16 &&
              offsetof(MapLine, right) == offsetof(MapLine, x1) + 20 &&
              offsetof(MapLine, bottom) == offsetof(MapLine, x1) + 24 && offsetof(MapLine, top) == offsetof(MapLine, x1) + 28);
inline void put_ends(const uint8_t* a, const uint8_t* b, MapLine& m) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    int32_t wa, wb;
    std::memcpy(&wa, a, 4);
    std::memcpy(&wb, b, 4);
    const __m128i ends = _mm_unpacklo_epi32(_mm_cvtsi32_si128(wa), _mm_cvtsi32_si128(wb));  // x1 y1 x2 y2
    const __m128i swapped = _mm_shufflelo_epi16(ends, 0x4E);                               // x2 y2 x1 y1
    // left, right, bottom, top
    const __m128i box = _mm_unpacklo_epi16(_mm_min_epi16(ends, swapped), _mm_max_epi16(ends, swapped));
    uint8_t* const out = reinterpret_cast<uint8_t*>(&m) + offsetof(MapLine, x1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_srai_epi32(_mm_unpacklo_epi16(ends, ends), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_srai_epi32(_mm_unpacklo_epi16(box, box), 16));
    return;
  }
#endif
  const int32_t x1 = les16(a), y1 = les16(a + 2), x2 = les16(b), y2 = les16(b + 2);
  m.x1 = x1;
  m.y1 = y1;
  m.x2 = x2;
  m.y2 = y2;
  m.left = std::min(x1, x2);
  m.right = std::max(x1, x2);
  m.bottom = std::min(y1, y2);
  m.top = std::max(y1, y2);
}

static_assert(offsetof(MapNode, y) == 4 && offsetof(MapNode, dx) == 8 && offsetof(MapNode, dy) == 12 &&
              offsetof(MapNode, child) == 16);
inline void put_node(const uint8_t* p, uint16_t c0, uint16_t c1, MapNode& node) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const __m128i line = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));  // x, y, dx, dy
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&node), _mm_srai_epi32(_mm_unpacklo_epi16(line, line), 16));
    node.child[0] = c0;
    node.child[1] = c1;
    return;
  }
#endif
  node = MapNode{les16(p), les16(p + 2), les16(p + 4), les16(p + 6), {c0, c1}};
}

// Whether every line names vertexes and sides that are there, and every
// side a sector that is there (sector_of holds each side's): then no line
// names what is not there. May say no for a map of 65,535 vertexes or
// sides or more, which the line by line search then clears.
bool lines_in_range(const MapLumps& l, size_t vertexes, size_t sectors, uint16_t* sector_of) {
  const size_t lines = l.linedefs.size / kLinedefSize, sides = l.sidedefs.size / kSidedefSize;
  if (lines == 0) return true;
  const uint16_t vertex_limit = static_cast<uint16_t>(std::min<size_t>(vertexes, 0xFFFF)),
                 side_limit = static_cast<uint16_t>(std::min<size_t>(sides, 0xFFFF));
  size_t i = 0;
  bool ok = true;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight lines are seven steps of eight words, and the word at each
    // place of a step is always the same field: a word is out of range
    // when, biased for a signed comparison, it is above its field's limit
    // (a left side one more, so that none, 0xFFFF, wraps to 0).
    using Signed = int16_t __attribute__((vector_size(16)));
    constexpr size_t kWords = kLinedefSize / 2;
    static_assert(kWords == kStep - 1);
    Words bias[kWords];
    Signed limit[kWords];
    for (size_t j = 0; j < kWords; ++j)
      for (size_t k = 0; k < kStep; ++k) {
        const size_t field = (j * kStep + k) % kWords;
        const uint16_t top = field <= 1   ? static_cast<uint16_t>(vertex_limit - 1)
                             : field == 5 ? static_cast<uint16_t>(side_limit - 1)
                             : field == 6 ? side_limit
                                          : 0xFFFF;
        bias[j][k] = static_cast<uint16_t>((field == 6 ? 1 : 0) + 0x8000);
        limit[j][k] = static_cast<int16_t>(top ^ 0x8000);
      }
    Signed over = {};
    for (; i + kStep <= lines; i += kStep) {
      const uint8_t* p = l.linedefs.data + i * kLinedefSize;
      for (size_t j = 0; j < kWords; ++j) {
        Words v;
        std::memcpy(&v, p + j * sizeof v, sizeof v);
        over |= reinterpret_cast<Signed>(v + bias[j]) > limit[j];
      }
    }
    for (size_t k = 0; k < kStep; ++k) ok &= over[k] == 0;
  }
  for (; i < lines; ++i) {
    const uint8_t* p = l.linedefs.data + i * kLinedefSize;
    ok &= std::max(le16(p), le16(p + 2)) < vertexes && le16(p + 10) < sides &&
          static_cast<uint16_t>(le16(p + 12) + 1) <= sides;
  }
  uint16_t sector_top = 0;
  for (size_t s = 0; s < sides; ++s) {
    const uint16_t sector = le16(l.sidedefs.data + s * kSidedefSize + 28);
    sector_of[s] = sector;
    sector_top = std::max(sector_top, sector);
  }
  return ok && sector_top < sectors;
}

// What is wrong with the first subsector that names a seg, line or side
// that is not there; null when none does.
const char* subsector_fault(const MapLumps& l, const MapGeometry& g) {
  const size_t subsectors = l.ssectors.size / kSubsectorSize, segs = l.segs.size / kSegSize;
  for (size_t s = 0; s < subsectors; ++s) {
    const uint16_t first = le16(l.ssectors.data + s * kSubsectorSize + 2);
    if (first >= segs) return "a subsector's first seg";
    const uint8_t* seg = l.segs.data + size_t{first} * kSegSize;
    const uint16_t line = le16(seg + 6), side = le16(seg + 8);
    if (line >= g.lines.size() || side > 1) return "a seg's line";
    if ((side == 0 ? g.lines[line].front : g.lines[line].back) < 0) return "a seg on a side that is not there";
  }
  return nullptr;
}

}  // namespace

std::string decode_geometry(const MapLumps& l, MapGeometry& g) {
  struct Need {
    const MapLumps::View& v;
    const char* name;
    size_t record;
  };
  for (const Need& n : {Need{l.vertexes, "VERTEXES", kVertexSize}, Need{l.linedefs, "LINEDEFS", kLinedefSize},
                        Need{l.sidedefs, "SIDEDEFS", kSidedefSize}, Need{l.sectors, "SECTORS", kSectorSize}}) {
    if (!n.v.present) {
      empty(g);
      return std::string("no ") + n.name + " lump";
    }
    if (n.v.size % n.record != 0 || (n.v.size > 0 && n.v.data == nullptr)) {
      empty(g);
      return std::string(n.name) + " lump of " + std::to_string(n.v.size) + " bytes is damaged";
    }
  }
  const size_t vertexes = l.vertexes.size / kVertexSize, sides = l.sidedefs.size / kSidedefSize,
               sectors = l.sectors.size / kSectorSize, lines = l.linedefs.size / kLinedefSize;
  if (lines > 0 && (sides == 0 || vertexes == 0 || sectors == 0)) {
    empty(g);
    return "line 0 names a vertex, side or sector that is not there";
  }
  size_for(g.sectors, sectors);
  for (size_t s = 0; s < sectors; ++s) {
    const uint8_t* p = l.sectors.data + s * kSectorSize;
    g.sectors[s] = MapSector{les16(p), les16(p + 2)};
  }
  // Every index checked before the pass, so that the pass reads without
  // checks: a bad one makes the line that names it be looked for.
  // The sector of each side, out of the sides' 30 bytes: the line pass
  // reads two of them a line, in no order.
  thread_local std::vector<uint16_t> side_sectors;
  if (side_sectors.size() < sides) side_sectors.resize(sides);
  const uint16_t* const side_sector = side_sectors.data();
  if (!lines_in_range(l, vertexes, sectors, side_sectors.data())) {
    const size_t i = first_bad_line(l);
    if (i < lines) {
      empty(g);
      return "line " + std::to_string(i) + " names a vertex, side or sector that is not there";
    }
  }
  const uint8_t* const vertex = l.vertexes.data;
  const MapSector* const sector = g.sectors.data();
  size_for(g.lines, lines);
  MapLine* const line = g.lines.data();
  for (size_t i = 0; i < lines; ++i) {
    const uint8_t* p = l.linedefs.data + i * kLinedefSize;
    const uint16_t v1 = le16(p), v2 = le16(p + 2), right = le16(p + 10), left = le16(p + 12);
    const bool two = left != kNoSide;
    const uint16_t rs = side_sector[right];
    // A one-sided line's opening is its front sector's; nothing reads it.
    const uint16_t ls = side_sector[two ? left : right];
    const MapSector f = sector[rs], k = sector[ls];
    MapLine& m = line[i];
    put_ends(vertex + size_t{v1} * kVertexSize, vertex + size_t{v2} * kVertexSize, m);
    m.flags = le16(p + 4);
    m.open_floor = std::max(f.floor, k.floor);
    m.open_ceiling = std::min(f.ceiling, k.ceiling);
    m.front = rs;
    m.back = two ? int32_t{ls} : -1;
  }
  if (std::string problem = decode_blockmap(l.blockmap, lines, g); !problem.empty()) {
    empty(g);
    return problem;
  }
  // The node tree only when it is there in the game's own format (other
  // node formats leave SSECTORS and SEGS empty).
  if (l.nodes.size == 0 || l.ssectors.size == 0 || l.segs.size == 0) {
    g.nodes.clear();
    g.subsector_sector.clear();
    return "";
  }
  auto damaged = [&g](const char* what) {
    empty(g);
    return std::string("the node tree is damaged (") + what + ")";
  };
  if (l.nodes.size % kNodeSize != 0 || l.ssectors.size % kSubsectorSize != 0 || l.segs.size % kSegSize != 0)
    return damaged("lump sizes");
  const size_t nodes = l.nodes.size / kNodeSize, subsectors = l.ssectors.size / kSubsectorSize,
               segs = l.segs.size / kSegSize;
  // The sector of each subsector is the one on its first seg's side of
  // that seg's line; checked as the lines are, without branches.
  if (lines == 0) return damaged(subsector_fault(l, g));
  size_for(g.subsector_sector, subsectors);
  int32_t* const sub = g.subsector_sector.data();
  unsigned subs_ok = 1;
  for (size_t s = 0; s < subsectors; ++s) {
    const uint16_t first = le16(l.ssectors.data + s * kSubsectorSize + 2);
    const bool first_ok = first < segs;
    const uint8_t* seg = l.segs.data + or_zero(first, first_ok) * kSegSize;
    const uint16_t ln = le16(seg + 6), sd = le16(seg + 8);
    const bool line_ok = ln < lines;
    const MapLine& m = line[or_zero(ln, line_ok)];
    const int32_t sector_of = sd == 0 ? m.front : m.back;
    subs_ok &= static_cast<unsigned>(first_ok & line_ok & (sd <= 1) & (sector_of >= 0));
    sub[s] = sector_of;
  }
  if (!subs_ok) return damaged(subsector_fault(l, g));
  size_for(g.nodes, nodes);
  MapNode* const node = g.nodes.data();
  unsigned children_ok = 1;
  // A child node is one of those before (children come before their
  // parent, so a walk from the root ends); a subsector one that is there.
  // Without branches: the two kinds of child come mixed.
  const uint16_t subsector_end = static_cast<uint16_t>(std::min<size_t>(subsectors, 0x8000));
  for (size_t n = 0; n < nodes; ++n) {
    const uint8_t* p = l.nodes.data + n * kNodeSize;
    const uint16_t c0 = le16(p + 24), c1 = le16(p + 26);
    put_node(p, c0, c1, node[n]);
    const uint16_t before = static_cast<uint16_t>(std::min<size_t>(n, 0x8000));
    auto ok = [&](uint16_t c) {
      return static_cast<unsigned>((c < before) | (static_cast<uint16_t>(c - kSubsectorBit) < subsector_end));
    };
    children_ok &= ok(c0) & ok(c1);
  }
  if (!children_ok) return damaged("a node's child");
  return "";
}

namespace {

constexpr size_t kLumpKinds = 8;

// Lump s of a map, in the order of kWanted below.
template <class Lumps>
auto& view_of(Lumps& l, size_t s) {
  decltype(&l.vertexes) const views[kLumpKinds] = {&l.vertexes, &l.linedefs, &l.sidedefs, &l.sectors,
                                                   &l.nodes,    &l.ssectors, &l.segs,     &l.blockmap};
  return *views[s];
}

// Where the lumps a map's check reads lie, found in the directory before
// any of them is read.
struct LumpPlan {
  struct Want {
    const char* name;
    WadEntry e;
    size_t kind;    // as view_of counts
    size_t at = 0;  // offset in the buffer
  };
  Want want[kLumpKinds];
  size_t wants = 0;
  bool present[kLumpKinds] = {};
  // The lump that stops the map, given once the lumps before it are read.
  std::string stop;
};

// The lumps of map slot k, in directory order, up to the first one that
// stops the map; empty on success, else what is missing or cannot be read.
std::string plan_map_lumps(int k, LumpPlan& plan) {
  if (k < 0 || k >= wad.map_count) return "no such map";
  // The map's own lumps follow its THINGS entry; ten is the most a map has.
  const uint32_t first = wad.things_index[static_cast<size_t>(k)] + 1;
  uint32_t n = first >= wad.directory_entries ? 0 : wad.directory_entries - first < 10 ? wad.directory_entries - first : 10;
  uint8_t dir[10 * kWadEntrySize];
  if (!pc::f_read_exact(wad.handle, dir, n * kWadEntrySize, uint64_t{wad.directory_at} + uint64_t{first} * kWadEntrySize))
    return "the directory cannot be read";
  static constexpr const char* kWanted[kLumpKinds] = {"VERTEXES", "LINEDEFS", "SIDEDEFS", "SECTORS",
                                                      "NODES",    "SSECTORS", "SEGS",     "BLOCKMAP"};
  static constexpr uint64_t kWantedKey[kLumpKinds] = {
      name_key(kWanted[0]), name_key(kWanted[1]), name_key(kWanted[2]), name_key(kWanted[3]),
      name_key(kWanted[4]), name_key(kWanted[5]), name_key(kWanted[6]), name_key(kWanted[7])};
  for (uint32_t i = 0; i < n && plan.stop.empty(); ++i) {
    WadEntry e;
    wad_entry_read(dir + i * kWadEntrySize, e);
    const uint64_t key = name_key(e.name.data());
    if (!is_map_lump(key)) break;
    if (key == name_key("BEHAVIOR")) {
      plan.stop = "a map of another format (BEHAVIOR lump)";
      break;
    }
    for (size_t s = 0; s < kLumpKinds; ++s) {
      if (key != kWantedKey[s] || plan.present[s]) continue;
      if (uint64_t{e.filepos} + e.size > wad.file_length) {
        plan.stop = name_of(e.name) + " lump lies outside the file";
        break;
      }
      plan.present[s] = true;
      plan.want[plan.wants++] = LumpPlan::Want{kWanted[s], e, s};
    }
  }
  return "";
}

// The planned lumps into buf, as views; empty on success, else what
// cannot be read or stops the map.
std::string read_planned(LumpPlan& plan, GeometryBuffers& buf, MapLumps& lumps) {
  lumps = MapLumps{};
  // One buffer for them all, laid out in file order, grown only: the next
  // map reuses the room. Lumps that follow each other in the file (as a
  // map's lumps do) come in with one read.
  const size_t wants = plan.wants;
  size_t total = 0;
  LumpPlan::Want* order[kLumpKinds];
  for (size_t w = 0; w < wants; ++w) order[w] = &plan.want[w];
  for (size_t w = 1; w < wants; ++w)
    for (size_t v = w; v > 0 && order[v - 1]->e.filepos > order[v]->e.filepos; --v) std::swap(order[v - 1], order[v]);
  for (size_t w = 0; w < wants; ++w) {
    order[w]->at = total;
    total += order[w]->e.size;
  }
  if (buf.room < total) {
    // Room to spare, so that the maps after this one seldom need more:
    // fresh room is fresh pages again, and only the pages a read touches
    // cost anything.
    const size_t room = std::max({total, 2 * buf.room, size_t{1} << 20});
    buf.bytes = std::make_unique_for_overwrite<uint8_t[]>(room);
    buf.room = room;
  }
  bool read_all = plan.stop.empty();
  for (size_t w = 0; w < wants && read_all;) {
    size_t end = w + 1;
    uint64_t upto = uint64_t{order[w]->e.filepos} + order[w]->e.size;
    while (end < wants && order[end]->e.filepos == upto) upto += order[end++]->e.size;
    const size_t size = static_cast<size_t>(upto - order[w]->e.filepos);
    if (!pc::f_read_exact(wad.handle, buf.bytes.get() + order[w]->at, size, order[w]->e.filepos)) read_all = false;
    w = end;
  }
  if (!read_all) {
    // One by one, in directory order, so that the lump that fails is named.
    for (size_t w = 0; w < wants; ++w) {
      const LumpPlan::Want& x = plan.want[w];
      if (!pc::f_read_exact(wad.handle, buf.bytes.get() + x.at, x.e.size, x.e.filepos))
        return std::string(x.name) + " lump cannot be read";
    }
  }
  if (!plan.stop.empty()) return plan.stop;
  for (size_t w = 0; w < wants; ++w)
    view_of(lumps, plan.want[w].kind) = MapLumps::View{buf.bytes.get() + plan.want[w].at, plan.want[w].e.size, true};
  return "";
}

// Whether two maps' lumps are the same bytes, lump by lump.
bool same_bytes(const MapLumps& a, const MapLumps& b) {
  for (size_t s = 0; s < kLumpKinds; ++s) {
    const MapLumps::View &x = view_of(a, s), &y = view_of(b, s);
    if (x.present != y.present || x.size != y.size) return false;
  }
  for (size_t s = 0; s < kLumpKinds; ++s) {
    const MapLumps::View &x = view_of(a, s), &y = view_of(b, s);
    if (x.size > 0 && std::memcmp(x.data, y.data, x.size) != 0) return false;
  }
  return true;
}

}  // namespace

std::string read_map_geometry(int k, GeometryBuffers& buf, MapGeometry& g) {
  LumpPlan plan;
  MapLumps lumps;
  std::string problem = plan_map_lumps(k, plan);
  if (problem.empty()) problem = read_planned(plan, buf, lumps);
  if (!problem.empty()) {
    empty(g);
    return problem;
  }
  return decode_geometry(lumps, g);
}

std::string MapLumpReader::read(int k, MapLumps& lumps, bool& same) {
  same = false;
  lumps = MapLumps{};
  LumpPlan plan;
  if (std::string problem = plan_map_lumps(k, plan); !problem.empty()) return problem;
  bool sizes_match = have_last_ && plan.stop.empty();
  for (size_t s = 0; s < kLumpKinds && sizes_match; ++s) {
    const MapLumps::View& v = view_of(last_, s);
    sizes_match = v.present == plan.present[s];
    for (size_t w = 0; w < plan.wants && sizes_match; ++w)
      if (plan.want[w].kind == s) sizes_match = v.size == plan.want[w].e.size;
  }
  if (sizes_match) {
    // Only lumps of the same sizes may be the same bytes: read beside the
    // kept ones and compared.
    MapLumps fresh;
    if (std::string problem = read_planned(plan, spare_, fresh); !problem.empty()) return problem;
    if (same_bytes(fresh, last_)) {
      same = true;
      lumps = last_;
      return "";
    }
    std::swap(kept_, spare_);
    last_ = lumps = fresh;
    return "";
  }
  have_last_ = false;
  if (std::string problem = read_planned(plan, kept_, lumps); !problem.empty()) return problem;
  last_ = lumps;
  have_last_ = true;
  return "";
}

}  // namespace mix
