// The randomize-from list: every Part a record may be given, each as often
// as its weight, and the weighted draw from it.
#pragma once
#include <array>
#include <cstdint>

#include "config/config.h"

namespace mix {

struct RanEntry {
  uint16_t part = 0;
  uint16_t group = 0;
};

// Weights are taken as stored (a loaded file may hold up to 255), so the
// list is sized for the largest sum rather than clamped.
inline constexpr int kRanlstCapacity = kCustomSlots * 255;
extern std::array<RanEntry, kRanlstCapacity> ranlst;
// Index of the last entry; 0xFFFF for an empty list.
extern uint16_t ranlsttot;

// Number of entries (ranlsttot + 1, 0 when empty).
uint32_t ranlst_count();

// Builds the list from custom_edit and exclude_bits of cfg.options_edit;
// lists it in the debug log. Draws nothing.
void build_ranlst();

// A Part from the list. With avoid set, entries carrying a bit of mask are
// drawn again, at most 500 times; then the conflict message goes to the
// run's view and the last drawn Part is returned anyway. An empty list
// returns 0 and draws nothing (a run never draws from one).
uint16_t pick_part(int avoid, uint16_t mask);

// Entries that an exclude_bits value leaves out of the list.
bool excluded_by(uint16_t exclude_bits, uint16_t group);

}  // namespace mix
