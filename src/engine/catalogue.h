// The built-in part catalogue: 97 DOOM thing types in a fixed order, and
// DOOM II's 26 after them for a DOOM II WAD.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace mix {

enum GroupBits : uint16_t {
  GRP_MONSTER = 0x0001,
  GRP_BIGMONSTER = 0x0002,
  GRP_ITEM = 0x0004,
  GRP_DECOR = 0x0008,
  GRP_HEALTH = 0x0010,
  GRP_ARMOUR = 0x0020,
  GRP_WEAPON = 0x0040,
  GRP_AMMO = 0x0080,
  GRP_MISC = 0x0100,
  GRP_PLAYER = 0x0200,
  GRP_DMSTART = 0x0400,
  GRP_GORE = 0x0800,
  GRP_POWERUP = 0x1000,
  GRP_KEY = 0x2000,
  GRP_BOSS = 0x4000,
  GRP_TELEPORT = 0x8000,
};
inline constexpr uint16_t kProtectedBits = GRP_PLAYER | GRP_KEY | GRP_TELEPORT | GRP_DMSTART;

struct PartInfo {
  uint16_t part = 0;
  std::array<char, 30> name{};  // CP437, NUL-terminated
  uint16_t group = 0;
};

inline constexpr int kCatalogueSize = 97;
inline constexpr int kFirstSlotEntry = 7;  // custom slot s is entry s + 7
extern const std::array<PartInfo, kCatalogueSize> catalogue;

// DOOM II's parts: entries 97 to 122 of the catalogue of a DOOM II WAD.
// Entries 97 to 118 carry custom slots 90 to 111 (the slot rule holds on);
// 119 to 122, Commander Keen and the Icon of Sin's spawn spot, brain and
// shooter, have none: on a DOOM II WAD they stay where they stand.
inline constexpr int kDoom2Parts = 26;
inline constexpr int kFullCatalogueSize = kCatalogueSize + kDoom2Parts;
inline constexpr int kDoomSlots = 90;
inline constexpr int kDoom2Slots = 22;
inline constexpr int kAllSlots = kDoomSlots + kDoom2Slots;
extern const std::array<PartInfo, kDoom2Parts> doom2_catalogue;

// Whether DOOM II's parts are in force: on a DOOM II WAD (doom2_wad()).
// Elsewhere the catalogue is the 97 DOOM entries and nothing else.
bool doom2_parts();
// The entries and custom slots in force: 97 and 90, or 123 and 112.
int catalogue_count();
int slot_count();
// Entry i of the full catalogue (0 to 122), whatever is in force.
const PartInfo& catalogue_entry(int i);
// The entry custom slot s (0 to 111) belongs to.
inline const PartInfo& slot_entry(int s) { return catalogue_entry(s + kFirstSlotEntry); }

// The entry in force of a Part; for a Part it lacks, an entry of group 0
// whose name shows the number.
PartInfo find_part(uint16_t part);
// Index of the catalogue entry of a Part among the entries in force, or -1.
int catalogue_index(uint16_t part);

struct WeightKeyword {
  std::array<char, 9> keyword{};
  uint8_t slot = 0;
};
inline constexpr int kWeightKeywords = 39;
extern const std::array<WeightKeyword, kWeightKeywords> weight_keywords;

}  // namespace mix
