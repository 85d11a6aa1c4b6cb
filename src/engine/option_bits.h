// The bits of the four option fields, each declared here and nowhere else:
// the field it lives in, its bit, the name `mxl info` shows and the part
// groups it is about. Page 1's boxes, the passes of a run, the list builder
// and `mxl info` all take their bits from here; a new option is one line
// here and one in the list of its field.
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>

#include "config/config.h"
#include "engine/catalogue.h"

namespace mix {

struct OptionBit {
  uint16_t Options::*field;
  uint16_t bit;
  const char* name;
  uint16_t groups;  // the part groups it is about; 0 for a switch of its own
};

constexpr bool option_on(const Options& o, const OptionBit& b) { return (o.*b.field & b.bit) != 0; }
inline void option_set(Options& o, const OptionBit& b) { o.*b.field = static_cast<uint16_t>(o.*b.field | b.bit); }
inline void option_clear(Options& o, const OptionBit& b) { o.*b.field = static_cast<uint16_t>(o.*b.field & ~b.bit); }

// retain_bits: these groups keep their original parts.
inline constexpr OptionBit kRetainDecorations{&Options::retain_bits, 0x02, "decorations", GRP_DECOR};
inline constexpr OptionBit kRetainArmour{&Options::retain_bits, 0x04, "armour", GRP_ARMOUR};
inline constexpr OptionBit kRetainMonsters{&Options::retain_bits, 0x08, "monsters", GRP_MONSTER | GRP_BIGMONSTER};
inline constexpr OptionBit kRetainHealth{&Options::retain_bits, 0x10, "health", GRP_HEALTH};
inline constexpr OptionBit kRetainPowerups{&Options::retain_bits, 0x20, "power-ups", GRP_POWERUP};

// exclude_bits: the randomize-from list leaves these groups out.
inline constexpr OptionBit kExcludeAmmo{&Options::exclude_bits, 0x01, "ammunition", GRP_AMMO};
inline constexpr OptionBit kExcludeArmour{&Options::exclude_bits, 0x02, "armour", GRP_ARMOUR};
inline constexpr OptionBit kExcludeBosses{&Options::exclude_bits, 0x04, "bosses", GRP_BOSS};
inline constexpr OptionBit kExcludeMonsters{&Options::exclude_bits, 0x08, "monsters",
                                            GRP_MONSTER | GRP_BIGMONSTER | GRP_BOSS};
inline constexpr OptionBit kExcludeHealth{&Options::exclude_bits, 0x10, "health", GRP_HEALTH};
inline constexpr OptionBit kExcludeDecorations{&Options::exclude_bits, 0x20, "decorations", GRP_DECOR};
inline constexpr OptionBit kExcludePowerups{&Options::exclude_bits, 0x40, "power-ups", GRP_POWERUP};

// special_bits: the requested-items swap of three groups, and switches.
inline constexpr OptionBit kRequestKeys{&Options::special_bits, 0x01, "requested keys", GRP_KEY};
inline constexpr OptionBit kRequestPlayerStarts{&Options::special_bits, 0x02, "requested player starts", GRP_PLAYER};
inline constexpr OptionBit kRequestDmStarts{&Options::special_bits, 0x04, "requested deathmatch starts", GRP_DMSTART};
inline constexpr OptionBit kFactorInForce{&Options::special_bits, 0x08, "randomization factor in force", 0};
inline constexpr OptionBit kMonsterPromotion{&Options::special_bits, 0x10, "monster promotion", 0};
inline constexpr OptionBit kFitMode{&Options::special_bits, 0x20, "fit mode", 0};
inline constexpr OptionBit kBalanceMode{&Options::special_bits, 0x40, "balance mode", 0};

// maximum_bits: a per-map maximum of these groups is in force; the bit's
// place in kMaximumBits is its index in Options::maximum.
inline constexpr OptionBit kMaximumAmmo{&Options::maximum_bits, 0x01, "ammunition", GRP_AMMO};
inline constexpr OptionBit kMaximumArmour{&Options::maximum_bits, 0x02, "armour", GRP_ARMOUR};
inline constexpr OptionBit kMaximumBosses{&Options::maximum_bits, 0x04, "bosses", GRP_BOSS};
inline constexpr OptionBit kMaximumMonsters{&Options::maximum_bits, 0x08, "monsters", GRP_MONSTER};
inline constexpr OptionBit kMaximumHealth{&Options::maximum_bits, 0x10, "health", GRP_HEALTH};
inline constexpr OptionBit kMaximumPowerups{&Options::maximum_bits, 0x40, "power-ups", GRP_POWERUP};

// Each field's bits in bit order.
inline constexpr OptionBit kRetainBits[] = {kRetainDecorations, kRetainArmour, kRetainMonsters, kRetainHealth,
                                            kRetainPowerups};
inline constexpr OptionBit kExcludeBits[] = {kExcludeAmmo,   kExcludeArmour,      kExcludeBosses,  kExcludeMonsters,
                                             kExcludeHealth, kExcludeDecorations, kExcludePowerups};
inline constexpr OptionBit kSpecialBits[] = {kRequestKeys,   kRequestPlayerStarts, kRequestDmStarts,
                                             kFactorInForce, kMonsterPromotion,    kFitMode,
                                             kBalanceMode};
inline constexpr OptionBit kMaximumBits[] = {kMaximumAmmo,     kMaximumArmour, kMaximumBosses,
                                             kMaximumMonsters, kMaximumHealth, kMaximumPowerups};
static_assert(std::size(kMaximumBits) == std::tuple_size_v<decltype(Options::maximum)>);

// Every list holds one bit each of its own field, in rising order: a new bit
// that takes an old one's place does not build.
template <size_t N>
constexpr bool one_field_rising(const OptionBit (&bits)[N], uint16_t Options::*field) {
  for (size_t i = 0; i < N; ++i) {
    if (bits[i].field != field || std::popcount(bits[i].bit) != 1) return false;
    if (i > 0 && bits[i].bit <= bits[i - 1].bit) return false;
  }
  return true;
}
static_assert(one_field_rising(kRetainBits, &Options::retain_bits));
static_assert(one_field_rising(kExcludeBits, &Options::exclude_bits));
static_assert(one_field_rising(kSpecialBits, &Options::special_bits));
static_assert(one_field_rising(kMaximumBits, &Options::maximum_bits));

// The three requests of the swap.
inline constexpr OptionBit kRequestBits[] = {kRequestKeys, kRequestPlayerStarts, kRequestDmStarts};

// The groups of those bits of a list that are on in o.
template <size_t N>
constexpr uint16_t groups_on(const Options& o, const OptionBit (&bits)[N]) {
  uint16_t groups = 0;
  for (const OptionBit& b : bits)
    if (option_on(o, b)) groups = static_cast<uint16_t>(groups | b.groups);
  return groups;
}

// True when o asks for any part of the requested-items swap.
constexpr bool swap_requested(const Options& o) { return groups_on(o, kRequestBits) != 0; }

}  // namespace mix
