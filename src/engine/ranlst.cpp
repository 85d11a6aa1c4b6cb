/*
 * Flattens the edited part table into an array where a Part's weight is its number of entries, so
 * one random index makes a weighted draw. build_ranlst must run before pick_part, which reads only
 * the finished array.
 */
#include "engine/ranlst.h"

#include "engine/catalogue.h"
#include "engine/option_bits.h"
#include "engine/run_view.h"
#include "shell/log.h"
#include "shell/random.h"

namespace mix {

std::array<RanEntry, kRanlstCapacity> ranlst{};
uint16_t ranlsttot = 0xFFFF;

namespace {
constexpr int kMaxRefusals = 500;
}

// The sum is an int: 0xFFFF + 1 gives 65536, and the cast wraps it to 0 for the empty list.
uint32_t ranlst_count() { return static_cast<uint16_t>(ranlsttot + 1); }

bool excluded_by(uint16_t exclude_bits, uint16_t group) {
  for (const OptionBit& b : kExcludeBits)
    if ((exclude_bits & b.bit) && (group & b.groups)) return true;
  return false;
}

void build_ranlst() {
  if (fileit())
    log_line("\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 Randomize-from List "
             "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n");
  uint32_t n = 0;
  uint16_t exclude = cfg.options_edit.exclude_bits;
  // DOOM II's slots on a DOOM II WAD only.
  const int slots = slot_count();
  for (int s = 0; s < slots; ++s) {
    const CustomEntry& c = cfg.custom_edit[static_cast<size_t>(s)];
    const PartInfo& e = slot_entry(s);
    if (c.on != 1 || excluded_by(exclude, e.group)) continue;
    // Weight 3 fills three neighbouring entries; weight 0 fills none, though the slot is on.
    for (int w = 0; w < c.weight; ++w) ranlst[n++] = RanEntry{e.part, e.group};
  }
  ranlsttot = static_cast<uint16_t>(n - 1);
  if (fileit()) {
    for (uint32_t i = 0; i < n; ++i)
      log_printf("%2u \xFE 0x%04X - %s\n", i, ranlst[i].part, find_part(ranlst[i].part).name.data());
    log_printf("ranlsttot %u \n", ranlsttot);
  }
}

uint16_t pick_part(int avoid, uint16_t mask) {
  uint32_t n = ranlst_count();
  if (n == 0) return 0;
  for (int refused = 0;;) {
    const RanEntry& e = ranlst[rng_below(n)];
    if (avoid == 0 || (e.group & mask) == 0) return e.part;
    // The 500th refused entry is itself returned, so a list holding only masked groups still ends
    // the loop.
    if (++refused == kMaxRefusals) {
      run_view().conflict();
      return e.part;
    }
  }
}

}  // namespace mix
