// The size of every thing the catalogue knows, as the game's own thing
// table gives it: radius, height, and whether and how it blocks.
#pragma once
#include <cstdint>

namespace mix {

enum class Blocks : uint8_t {
  Nothing,  // pickups, gore, flat decorations, markers: always fit
  Solid,    // solid decorations and barrels
  Monster,  // monsters: monster-blocking lines stop them too
};

struct ThingSize {
  uint16_t part = 0;
  uint8_t radius = 0;
  uint8_t height = 0;
  Blocks blocks = Blocks::Nothing;
};

// The table's entry of a Part, or nullptr for a Part it lacks (treated as
// fitting everywhere).
const ThingSize* thing_size(uint16_t part);

// The whole table, for tests.
const ThingSize* thing_sizes(int& count);

}  // namespace mix
