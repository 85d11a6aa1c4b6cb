/*
 * Opens a WAD, takes the place and size of its directory from the header, and walks that directory
 * once to build the map table that runs work from. The results live in the one global wad:
 * open_wad resets it and fills in handle, length and directory place, find_sections then fills the
 * vectors that run side by side, and the small queries on maps and formats read those. The order
 * is therefore open_wad, find_sections, queries, close_wad. The readers and writers of entries and
 * things only turn little-endian bytes into structs and back, without touching that state.
 */
#include "wad/wad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/le.h"
#include "shell/log.h"
#include "wad/checksum.h"

namespace mix {

WadState wad;

namespace {

constexpr uint64_t kWadHeaderSize = 12;

// Ranges are half open, so neighbours that touch do not overlap: a lump at 12 against the header
// (0, 12 bytes) fails 12 < 0 + 12. An empty range overlaps nothing. Callers pass 32-bit places and
// sizes, whose sums cannot wrap in 64 bits.
bool overlaps(uint64_t a, uint64_t a_size, uint64_t b, uint64_t b_size) {
  return a_size > 0 && b_size > 0 && a < b + b_size && b < a + a_size;
}

// What a THINGS lump of the map table must not share a byte with, since a
// run rewrites it: the header, the directory and the maps before it. Null
// when it shares none.
const char* overlap_fault(const WadEntry& e) {
  // Static because the returned pointer outlives the call. The next numbered fault overwrites it,
  // so a caller copies the text before asking again.
  static char text[40];
  if (overlaps(e.filepos, e.size, 0, kWadHeaderSize)) return "the header";
  if (overlaps(e.filepos, e.size, wad.directory_at, uint64_t{wad.directory_entries} * kWadEntrySize)) return "the directory";
  // Each new lump is held against those already in the table, so every pair is compared once by
  // the end of the walk. UDMF slots have size 0 and never match.
  for (int k = 0; k < wad.map_count; ++k) {
    const WadEntry& o = wad.things_sec[static_cast<size_t>(k)];
    if (overlaps(e.filepos, e.size, o.filepos, o.size)) {
      std::snprintf(text, sizeof text, "THINGS lump %d", k + 1);
      return text;
    }
  }
  return nullptr;
}

}  // namespace

void wad_entry_read(const uint8_t* p, WadEntry& e) {
  e.filepos = le32(p);
  e.size = le32(p + 4);
  std::memcpy(e.name.data(), p + 8, 8);
}

void wad_entry_write(const WadEntry& e, uint8_t* p) {
  put_le32(p, e.filepos);
  put_le32(p + 4, e.size);
  std::memcpy(p + 8, e.name.data(), 8);
}

ThingRec thing_read(const uint8_t* p) {
  ThingRec t;
  // Coordinates are signed: the bytes FF FF read as -1, not 65535.
  t.x = static_cast<int16_t>(le16(p));
  t.y = static_cast<int16_t>(le16(p + 2));
  t.rot = le16(p + 4);
  t.part = le16(p + 6);
  t.bits = le16(p + 8);
  return t;
}

void thing_write(const ThingRec& t, uint8_t* p) {
  put_le16(p, static_cast<uint16_t>(t.x));
  put_le16(p + 2, static_cast<uint16_t>(t.y));
  put_le16(p + 4, t.rot);
  put_le16(p + 6, t.part);
  put_le16(p + 8, t.bits);
}

// Every entry of a directory is asked: its name and the zero after it at
// once.
bool is_things_name(const std::array<char, 8>& name) { return std::memcmp(name.data(), "THINGS", 7) == 0; }

uint8_t* directory_room(size_t bytes) {
  // One buffer serves every caller. A larger request frees the old one without carrying its bytes
  // over, so pointers from earlier calls are then dead.
  static std::unique_ptr<uint8_t[]> room;
  static size_t have = 0;
  if (bytes > have) {
    room.reset(new uint8_t[bytes]);
    have = bytes;
  }
  return room.get();
}

bool is_doom2_marker(const std::array<char, 8>& name) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return name[0] == 'M' && name[1] == 'A' && name[2] == 'P' && digit(name[3]) && digit(name[4]) && name[5] == 0 &&
         name[6] == 0 && name[7] == 0;
}

bool doom2_wad() {
  // With an empty table the loop below would find no counterexample and answer true.
  if (wad.map_count <= 0) return false;
  for (int i = 0; i < wad.map_count; ++i)
    if (!is_doom2_marker(wad.marker[static_cast<size_t>(i)])) return false;
  return true;
}

void open_wad(const std::string& path, WadAccess access) {
  // A fresh state keeps maps of an earlier WAD out of the queries. The old handle number goes with
  // it, so close_wad has to come first.
  wad = WadState{};
  wad.path = path;
  wad.handle = pc::f_open(path, access == WadAccess::ReadOnly ? pc::OpenMode::Read : pc::OpenMode::ReadWrite);
  if (wad.handle < 0)
    fatal_file(Before::ClearScreen, "Error: Unable to open WAD file '" + path + "'.\r\n", pc::last_error(), "\r\n");
  long long len = pc::f_length(wad.handle);
  // An unknown length counts as 0, which makes find_sections refuse any directory that ends past
  // byte 0.
  wad.file_length = len < 0 ? 0 : static_cast<uint64_t>(len);
  uint8_t b[4];
  if (!pc::f_read_exact(wad.handle, b, 4, 4))
    fatal_text(Before::Nothing, "Error Reading _numinFAT ...\n Program Halted!\n");
  wad.directory_entries = le32(b);
  log_printf("numinFAT : %lu\n", static_cast<unsigned long>(wad.directory_entries));
  if (!pc::f_read_exact(wad.handle, b, 4, 8)) fatal_text(Before::Nothing, "Error Reading _locFAT ...\n Program Halted!\n");
  wad.directory_at = le32(b);
  log_printf("locFAT   : %lu\n", static_cast<unsigned long>(wad.directory_at));
}

namespace {

int g_map_cover = kMaxMaps;

// The name up to its first zero is want (at most eight characters).
bool name_is(const std::array<char, 8>& name, const char* want) {
  // want may have at most eight characters. "SEGS" needs a zero at name[4], while "LINEDEFS" fills
  // the field, and the size test then keeps name[8] from being read.
  const size_t n = std::strlen(want);
  return std::memcmp(name.data(), want, n) == 0 && (n == name.size() || name[n] == 0);
}

// The lumps a binary map holds after its THINGS lump.
bool is_binary_map_lump(const std::array<char, 8>& name) {
  static const char* const kNames[] = {"LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",     "SSECTORS", "NODES",
                                       "SECTORS",  "REJECT",   "BLOCKMAP", "BEHAVIOR", "SCRIPTS"};
  for (const char* k : kNames)
    if (name_is(name, k)) return true;
  return false;
}

// The faulty lump has not been added yet, hence map_count + 1 for its number counted from one.
[[noreturn]] void things_fault(const WadEntry& e, const std::string& what) {
  char msg[320];
  std::snprintf(msg, sizeof msg, "find_sections();\nError: THINGS lump %d (%lu bytes at %lu) %s.\n Program Halted!\n",
                wad.map_count + 1, static_cast<unsigned long>(e.size), static_cast<unsigned long>(e.filepos),
                what.c_str());
  fatal_text(Before::Nothing, msg);
}

}  // namespace

int map_cover() { return g_map_cover; }
void set_map_cover(int maps) { g_map_cover = maps < 0 ? 0 : maps; }
// With a cover of 30, a table of 32 maps gives 30 to run and 2 left out; a table of 5 gives 5 and
// 0.
int run_map_count() { return wad.map_count < g_map_cover ? wad.map_count : g_map_cover; }
int maps_left_out() { return wad.map_count - run_map_count(); }

size_t thing_size_of(int k) {
  if (k < 0 || k >= wad.map_count) return 0;
  switch (wad.format[static_cast<size_t>(k)]) {
    case MapFormat::Doom: return kThingSize;
    case MapFormat::Hexen: return kHexenThingSize;
    case MapFormat::Udmf: break;
  }
  return 0;
}

void find_sections() {
  wad.map_count = 0;
  wad.things_sec.clear();
  wad.marker.clear();
  wad.things_index.clear();
  wad.format.clear();
  wad.table_read = false;
  wad.directory_sum = 0;
  // Worked out in 64 bits: 0x10000000 entries of 16 bytes make 2^32, which would wrap to 0 in 32
  // bits and pass the test below.
  uint64_t end = static_cast<uint64_t>(wad.directory_at) + static_cast<uint64_t>(wad.directory_entries) * kWadEntrySize;
  if (end > wad.file_length) {
    char msg[256];
    std::snprintf(msg, sizeof msg,
                  "find_sections();\nError: The WAD directory (%lu entries at %lu) runs past the end of "
                  "'%s' (%llu bytes).\n Program Halted!\n",
                  static_cast<unsigned long>(wad.directory_entries), static_cast<unsigned long>(wad.directory_at),
                  wad.path.c_str(), static_cast<unsigned long long>(wad.file_length));
    fatal_text(Before::Nothing, msg);
  }
  // The only place where the table grows: all four vectors and the count move together, so that
  // index k means the same map in each.
  auto add = [](const WadEntry& e, const std::array<char, 8>& marker, uint32_t index, MapFormat f) {
    wad.things_sec.push_back(e);
    wad.marker.push_back(marker);
    wad.things_index.push_back(index);
    wad.format.push_back(f);
    ++wad.map_count;
  };
  wad.dehacked = false;
  // The directory in pieces: its count may be millions in a file the size
  // of its directory. A map's format shows in the lumps after its THINGS
  // entry, so the last binary map is kept open across pieces.
  constexpr uint32_t kChunk = 4096;
  uint8_t* const buf = directory_room(size_t{std::min(wad.directory_entries, kChunk)} * kWadEntrySize);
  Checksum sum;
  // Declared outside the loop over pieces, so that a marker at entry 4095 is still known when its
  // THINGS is entry 4096, the first of the next piece.
  std::array<char, 8> before{};  // the name of the entry read before this one
  bool open_map = false;         // the entries since the last THINGS are all binary map lumps
  for (uint32_t done = 0; done < wad.directory_entries;) {
    const uint32_t n = wad.directory_entries - done < kChunk ? wad.directory_entries - done : kChunk;
    if (!pc::f_read_exact(wad.handle, buf, n * kWadEntrySize, wad.directory_at + uint64_t{done} * kWadEntrySize))
      fatal_text(Before::Nothing, "find_sections();\nError Reading _secinfo ...\n Program Halted!\n");
    sum.add(buf, n * kWadEntrySize);
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t i = done + k;
      const std::array<char, 8> previous = before;
      WadEntry entry;
      wad_entry_read(buf + k * kWadEntrySize, entry);
      before = entry.name;
      // open_map is set only after a binary map was added, so format.back() exists and is that
      // map. For THINGS, LINEDEFS, BEHAVIOR the slot starts as Doom and turns Hexen at the third
      // entry. A BEHAVIOR after TEXTMAP finds open_map false and leaves the UDMF slot alone.
      if (open_map && is_binary_map_lump(entry.name)) {
        if (name_is(entry.name, "BEHAVIOR")) wad.format.back() = MapFormat::Hexen;
        continue;
      }
      open_map = false;
      if (name_is(entry.name, "DEHACKED")) wad.dehacked = true;
      if (name_is(entry.name, "TEXTMAP")) {
        add(WadEntry{}, previous, i, MapFormat::Udmf);
        continue;
      }
      if (!is_things_name(entry.name)) continue;
      // Both checks come before add: a lump already in the table would be found to overlap itself.
      if (static_cast<uint64_t>(entry.filepos) + entry.size > wad.file_length)
        things_fault(entry, "lies outside '" + wad.path + "' (" + std::to_string(wad.file_length) + " bytes)");
      if (const char* fault = overlap_fault(entry))
        things_fault(entry, std::string("overlaps ") + fault + " of '" + wad.path + "'");
      add(entry, previous, i, MapFormat::Doom);
      open_map = true;
    }
    done += n;
  }
  wad.directory_sum = sum.value();
  // Set last, once every entry has passed, so that a walk cut short never counts as a table that
  // was read.
  wad.table_read = true;
}

void close_wad() {
  if (wad.handle >= 0) pc::f_close(wad.handle);
  // With the handle at -1 a second close does nothing. The map table stays readable.
  wad.handle = -1;
}

}  // namespace mix
