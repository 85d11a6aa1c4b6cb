// The WAD header, its directory and the map table of THINGS lumps.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/le.h"

namespace mix {

struct WadEntry {
  uint32_t filepos = 0;
  uint32_t size = 0;
  std::array<char, 8> name{};  // zero-padded; eight characters have no NUL
};
inline constexpr size_t kWadEntrySize = 16;
void wad_entry_read(const uint8_t* p, WadEntry& e);
void wad_entry_write(const WadEntry& e, uint8_t* p);

struct ThingRec {
  int16_t x = 0;
  int16_t y = 0;
  uint16_t rot = 0;
  uint16_t part = 0;
  uint16_t bits = 0;
};
inline constexpr size_t kThingSize = 10;
// The flags of a record (its bits): the skills it is there at, a monster
// that waits until it sees the player, a thing of multiplayer games only.
// A run keeps them as they are.
inline constexpr uint16_t kThingEasy = 0x0001;         // skills 1 and 2
inline constexpr uint16_t kThingMedium = 0x0002;       // skill 3
inline constexpr uint16_t kThingHard = 0x0004;         // skills 4 and 5
inline constexpr uint16_t kThingAmbush = 0x0008;
inline constexpr uint16_t kThingMultiplayer = 0x0010;
inline constexpr uint16_t kThingEverySkill = kThingEasy | kThingMedium | kThingHard;
ThingRec thing_read(const uint8_t* p);
void thing_write(const ThingRec& t, uint8_t* p);
// The Part field (bytes 6 and 7) of record i of a THINGS lump: most of a
// run's work touches that field alone.
inline uint16_t part_at(const uint8_t* buf, uint32_t i) {
  return le16(buf + size_t{i} * kThingSize + 6);
}
inline void set_part(uint8_t* buf, uint32_t i, uint16_t part) { put_le16(buf + size_t{i} * kThingSize + 6, part); }

// The maps the classic configuration layout holds.
inline constexpr int kMaxMaps = 30;

// How a map keeps its things: 10-byte THINGS records (DOOM), 20-byte ones
// with a BEHAVIOR lump beside them (Hexen), or a TEXTMAP text (UDMF), which
// no run touches.
enum class MapFormat : uint8_t { Doom, Hexen, Udmf };
inline constexpr size_t kHexenThingSize = 20;

struct WadState {
  int handle = -1;               // DOOM.WAD, open for reading and writing
  std::string path = "DOOM.WAD";
  uint32_t directory_entries = 0;  // from the header: how many entries the directory holds
  uint32_t directory_at = 0;       // and where in the file it starts
  uint64_t file_length = 0;
  // The map table: every map of the WAD, in directory order. A slot holds
  // the map's THINGS entry (a UDMF map: an empty entry); beside it the name
  // of the lump before that entry (the map marker; zeros for a map that
  // opens the directory), the entry's directory index (a UDMF map: its
  // TEXTMAP's), where the map's other lumps follow, and the map's format.
  std::vector<WadEntry> things_sec;
  std::vector<std::array<char, 8>> marker;
  std::vector<uint32_t> things_index;
  std::vector<MapFormat> format;
  int map_count = 0;
  bool dehacked = false;         // a DEHACKED lump: parts may mean something else
  bool in_place = true;          // the user's own WAD: a run locks it and keeps an undo file
  uint64_t directory_sum = 0;    // of the directory the map table was read from
  bool table_read = false;       // find_sections has read the directory
};
extern WadState wad;

// How many maps of the table a run reads and writes: the first ones, as
// many as the configuration covers (set_map_cover; the classic layout's 30
// until a configuration says more). The rest are left as they are.
int run_map_count();
int maps_left_out();
void set_map_cover(int maps);
int map_cover();

// The size of one THINGS record of map slot k (10 or 20 bytes; a UDMF map
// has none: 0).
size_t thing_size_of(int k);

// True for a name that is exactly "THINGS" (eight bytes, zero-padded).
bool is_things_name(const std::array<char, 8>& name);

// Room for a piece of a directory of up to bytes, kept for the program: a
// directory read again (as a run checks it before it writes) lands in pages
// the first read has made, not in fresh ones.
uint8_t* directory_room(size_t bytes);

// True for a DOOM II map marker: "MAP" and two digits, zero-padded.
bool is_doom2_marker(const std::array<char, 8>& name);
// A DOOM II WAD: every map of the map table (at least one) has a DOOM II
// marker. Any other WAD, mixed ones included, numbers its maps by order.
bool doom2_wad();

enum class WadAccess { ReadWrite, ReadOnly };
// Opens the WAD (for reading and writing, as every run rewrites it in place)
// and reads the directory's place and size from its header; any failure is fatal. A tool that only reads
// the maps opens it read-only, so that a read-only WAD serves.
void open_wad(const std::string& path = "DOOM.WAD", WadAccess access = WadAccess::ReadWrite);
// Rebuilds the map table from the directory. A directory or THINGS lump
// that does not lie wholly inside the file is refused (fatal).
void find_sections();
void close_wad();

}  // namespace mix
