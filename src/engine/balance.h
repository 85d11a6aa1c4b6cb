// Balance mode: after the other passes, each map's monster strength, health,
// armour and ammunition, per skill group, are brought back to within 10% of
// the map as read, by drawing the Parts of changed records again.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mix {

enum BalanceTotal : uint8_t {
  kTotalMonsters,  // the monsters' hit points
  kTotalHealth,    // the points the health items give
  kTotalArmour,    // the points the armour gives
  kTotalAmmo,      // the damage the ammunition and weapons' loads can deal
};
inline constexpr int kBalanceTotals = 4;
// Easy, medium and hard: the flag bits 1, 2 and 4 of a thing.
inline constexpr int kSkillGroups = 3;

using Worth = std::array<uint32_t, kBalanceTotals>;
using SkillTotals = std::array<std::array<uint64_t, kBalanceTotals>, kSkillGroups>;

// What one thing of this Part adds to each total; the DOOM II parts only
// where doom2 is set.
Worth part_worth(uint16_t part, bool doom2);

// The totals of count records (10 bytes each) per skill group.
SkillTotals map_totals(const uint8_t* recs, uint32_t count, bool doom2);

// Within 10% of target: 10 |now - target| <= target.
constexpr bool within_tenth(uint64_t now, uint64_t target) {
  uint64_t d = now > target ? now - target : target - now;
  return d * 10 <= target;
}

const char* total_name(int total);  // "monsters", "health", "armour", "ammunition"
const char* skill_name(int group);  // "easy", "medium", "hard"

// How one map came out.
struct MapBalance {
  std::string map;
  SkillTotals read{};     // the map as read: the targets
  SkillTotals drawn{};    // after the other passes
  SkillTotals written{};  // as written
  uint32_t redrawn = 0;   // records given another Part
  // Per skill group and total: empty when within 10%, else why not.
  std::array<std::array<std::string, kBalanceTotals>, kSkillGroups> why{};
  bool met() const;
  // The farthest total as written, in per cent of its target (a target of
  // 0 met exactly counts 0); its group and total.
  int worst_percent(int* group = nullptr, int* total = nullptr) const;
};

// The debug log's line of a map: each total as read and as written, per
// skill group, and what could not be met.
std::string balance_line(const MapBalance& m);

// What the pass must keep to: the per-map maxima still open when it starts
// (a new Part of a limited kind takes a place, a replaced one gives it
// back), and a boss map's boss, of which it leaves no fewer than need.
struct BalanceLimits {
  std::array<bool, 6> on{};
  std::array<int, 6> left{};
  uint16_t boss = 0;
  int need = 0;
};

// The pass over one map's records in memory. pre is the map as read (the
// same records, before any pass), free the records it may draw again
// (rising). It draws Parts from the randomize-from list with its own
// generator started from seed, never a protected Part: a record of free
// that holds one (a key the walk drew) is drawn again first.
MapBalance balance_records(uint8_t* things, const uint8_t* pre, uint32_t count, const std::vector<uint32_t>& free,
                           uint32_t seed, bool doom2, BalanceLimits& maxima);

// The seed of the pass's generator for a run's seed and a map's place in
// the map table; not that of fit mode.
uint32_t balance_seed(uint16_t run_seed, int map_slot);

}  // namespace mix
