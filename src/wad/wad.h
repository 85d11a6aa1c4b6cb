// The WAD header, its directory and the map table of THINGS lumps.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

inline constexpr int kMaxMaps = 30;

struct WadState {
  int handle = -1;               // DOOM.WAD, open for reading and writing
  std::string path = "DOOM.WAD";
  uint32_t numinFAT = 0;
  uint32_t locFAT = 0;
  uint64_t file_length = 0;
  WadEntry secinfo;              // the entry read last
  std::array<WadEntry, kMaxMaps> things_sec{};
  // Beside each slot: the name of the lump before its THINGS lump (the map
  // marker; zeros for a THINGS lump that opens the directory) and the THINGS
  // entry's directory index, where the map's other lumps follow.
  std::array<std::array<char, 8>, kMaxMaps> marker{};
  std::array<uint32_t, kMaxMaps> things_index{};
  int map_count = 0;
  int maps_left_out = 0;         // THINGS lumps past the 30th
  bool in_place = true;          // the user's own WAD: a run locks it and keeps an undo file
};
extern WadState wad;

// True for a name that is exactly "THINGS" (eight bytes, zero-padded).
bool is_things_name(const std::array<char, 8>& name);

// True for a DOOM II map marker: "MAP" and two digits, zero-padded.
bool is_doom2_marker(const std::array<char, 8>& name);
// A DOOM II WAD: every map of the map table (at least one) has a DOOM II
// marker. Any other WAD, mixed ones included, numbers its maps by order.
bool doom2_wad();

enum class WadAccess { ReadWrite, ReadOnly };
// Opens the WAD (for reading and writing, as every run rewrites it in place)
// and reads numinFAT and locFAT; any failure is fatal. A tool that only reads
// the maps opens it read-only, so that a read-only WAD serves.
void open_wad(const std::string& path = "DOOM.WAD", WadAccess access = WadAccess::ReadWrite);
// Rebuilds the map table from the directory. A directory or THINGS lump
// that does not lie wholly inside the file is refused (fatal).
void find_sections();
void close_wad();

}  // namespace mix
