// Radii and heights from DOOM's thing table, by thing type number. The
// DOOM II things are listed too, so that a check of a DOOM II WAD sees its
// monsters, though no run draws them.
#include "engine/thingsize.h"

#include <array>
#include <cstddef>

namespace mix {

namespace {

constexpr Blocks N = Blocks::Nothing, S = Blocks::Solid, M = Blocks::Monster;

constexpr ThingSize kSizes[] = {
    // Player starts, deathmatch start, teleporter destination.
    {1, 16, 56, S}, {2, 16, 56, S}, {3, 16, 56, S}, {4, 16, 56, S}, {11, 20, 16, N}, {14, 20, 16, N},
    // Keys.
    {5, 20, 16, N}, {6, 20, 16, N}, {13, 20, 16, N}, {38, 20, 16, N}, {39, 20, 16, N}, {40, 20, 16, N},
    // Monsters.
    {3004, 20, 56, M}, {9, 20, 56, M}, {3001, 20, 56, M}, {3002, 30, 56, M}, {58, 30, 56, M},
    {3006, 16, 56, M}, {3005, 31, 56, M}, {3003, 24, 64, M}, {16, 40, 110, M}, {7, 128, 100, M},
    // Weapons, ammunition, health, armour, power-ups.
    {2001, 20, 16, N}, {2002, 20, 16, N}, {2003, 20, 16, N}, {2004, 20, 16, N}, {2005, 20, 16, N},
    {2006, 20, 16, N}, {2007, 20, 16, N}, {2048, 20, 16, N}, {2008, 20, 16, N}, {2049, 20, 16, N},
    {2010, 20, 16, N}, {2046, 20, 16, N}, {2047, 20, 16, N}, {17, 20, 16, N},   {8, 20, 16, N},
    {2011, 20, 16, N}, {2012, 20, 16, N}, {2014, 20, 16, N}, {2015, 20, 16, N}, {2018, 20, 16, N},
    {2019, 20, 16, N}, {2023, 20, 16, N}, {2026, 20, 16, N}, {2022, 20, 16, N}, {2045, 20, 16, N},
    {2013, 20, 16, N}, {2024, 20, 16, N}, {2025, 20, 16, N},
    // Gore on the floor, the red explosion.
    {10, 20, 16, N}, {12, 20, 16, N}, {15, 20, 16, N}, {20, 20, 16, N}, {18, 20, 16, N}, {19, 20, 16, N},
    {21, 20, 16, N}, {22, 20, 16, N}, {24, 20, 16, N}, {23, 20, 16, N},
    // Impaled bodies, skull piles, columns, lights, trees, poles.
    {25, 16, 16, S}, {26, 16, 16, S}, {27, 16, 16, S}, {28, 16, 16, S}, {29, 16, 16, S}, {30, 16, 16, S},
    {31, 16, 16, S}, {32, 16, 16, S}, {33, 16, 16, S}, {34, 20, 16, N}, {35, 16, 16, S}, {36, 16, 16, S},
    {37, 16, 16, S}, {41, 16, 16, S}, {42, 16, 16, S}, {43, 16, 16, S}, {44, 16, 16, S}, {45, 16, 16, S},
    {46, 16, 16, S}, {47, 16, 16, S}, {48, 16, 16, S}, {54, 32, 16, S}, {55, 16, 16, S}, {56, 16, 16, S},
    {57, 16, 16, S}, {2028, 16, 16, S},
    // Hanging bodies: the solid ones, then the ones that let a player pass.
    {49, 16, 68, S}, {50, 16, 84, S}, {51, 16, 84, S}, {52, 16, 68, S}, {53, 16, 52, S},
    {59, 20, 84, N}, {60, 20, 68, N}, {61, 20, 52, N}, {62, 20, 52, N}, {63, 20, 68, N},
    // Barrel.
    {2035, 10, 42, S},
    // DOOM II monsters and solid things.
    {65, 20, 56, M}, {66, 20, 56, M}, {67, 48, 64, M}, {68, 64, 64, M}, {69, 24, 64, M}, {64, 20, 56, M},
    {71, 31, 56, M}, {84, 20, 56, M}, {72, 16, 72, S}, {88, 16, 16, S}, {70, 16, 16, S}, {85, 16, 16, S},
    {86, 16, 16, S}, {73, 16, 88, S}, {74, 16, 88, S}, {75, 16, 64, S}, {76, 16, 64, S}, {77, 16, 64, S},
    {78, 16, 64, S},
};

constexpr size_t kEntries = sizeof kSizes / sizeof kSizes[0];
constexpr uint16_t kNone = 0xFFFF;

constexpr uint16_t highest_part() {
  uint16_t m = 0;
  for (const ThingSize& s : kSizes) m = s.part > m ? s.part : m;
  return m;
}

// Each Part's entry, by number: a lookup per record in place of a search.
constexpr auto kByPart = [] {
  std::array<uint16_t, size_t{highest_part()} + 1> a{};
  for (uint16_t& e : a) e = kNone;
  for (size_t i = 0; i < kEntries; ++i)
    if (a[kSizes[i].part] == kNone) a[kSizes[i].part] = static_cast<uint16_t>(i);
  return a;
}();

}  // namespace

const ThingSize* thing_size(uint16_t part) {
  if (part >= kByPart.size() || kByPart[part] == kNone) return nullptr;
  return &kSizes[kByPart[part]];
}

const ThingSize* thing_sizes(int& count) {
  count = static_cast<int>(kEntries);
  return kSizes;
}

}  // namespace mix
