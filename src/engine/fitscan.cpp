#include "engine/fitscan.h"

#include <array>

#include "engine/catalogue.h"
#include "engine/fit.h"
#include "engine/lookup.h"
#include "engine/mixlot.h"
#include "engine/thingsize.h"
#include "platform/files.h"
#include "shell/le.h"
#include "wad/geometry.h"

namespace mix {

namespace {

inline int16_t coord_at(const uint8_t* buf, uint32_t i, int at) {
  return les16(buf + size_t{i} * kThingSize + at);
}

// Every size of the table that blocks, once: records are checked per size,
// not per Part.
struct SizeClasses {
  std::vector<ThingSize> sizes;
  std::array<int8_t, kGroupTableSize> of{};  // by Part; -1: blocks nothing or unknown
  SizeClasses() {
    of.fill(-1);
    int n = 0;
    const ThingSize* all = thing_sizes(n);
    for (int i = 0; i < n; ++i) {
      const ThingSize& s = all[i];
      if (s.blocks == Blocks::Nothing || s.part >= kGroupTableSize) continue;
      size_t c = 0;
      while (c < sizes.size() &&
             !(sizes[c].radius == s.radius && sizes[c].height == s.height && sizes[c].blocks == s.blocks))
        ++c;
      if (c == sizes.size()) sizes.push_back(s);
      of[s.part] = static_cast<int8_t>(c);
    }
  }
  int class_of(uint16_t part) const { return part < kGroupTableSize ? of[part] : -1; }
};

const SizeClasses& classes() {
  static const SizeClasses c;
  return c;
}

// The fit pass's own generator: the program's step, its own state.
struct FitRng {
  uint32_t state;
  uint32_t below(uint32_t n) {
    state = state * 22695477u + 1u;
    return static_cast<uint32_t>((uint64_t{n} * ((state >> 16) & 0x7FFF)) / 32768u);
  }
};

}  // namespace

uint32_t fit_seed(uint16_t run_seed, int map_slot) {
  uint32_t s = (uint32_t{run_seed} << 8 | static_cast<uint32_t>(map_slot & 0xFF)) * 0x9E3779B1u;
  return s ^ (s >> 15);
}

FitTally fit_records(const FitMap& map, uint8_t* things, const std::vector<uint16_t>& originals, uint32_t seed) {
  FitTally t;
  const uint32_t count = static_cast<uint32_t>(originals.size());
  const SizeClasses& sc = classes();
  const size_t n_classes = sc.sizes.size();
  const uint16_t* groups = group_table();
  // Per record and size: 0 unknown, 1 fits, 2 does not.
  std::vector<uint8_t> memo(size_t{count} * n_classes, 0);
  auto fits = [&](uint16_t part, uint32_t i) {
    int c = sc.class_of(part);
    if (c < 0) return true;
    uint8_t& m = memo[size_t{i} * n_classes + static_cast<size_t>(c)];
    if (m == 0)
      m = fit_check(map, sc.sizes[static_cast<size_t>(c)], coord_at(things, i, 0), coord_at(things, i, 2)) == Misfit::None
              ? 1
              : 2;
    return m == 1;
  };
  // Protected things never trade places: on a DOOM II WAD that takes in
  // Keen and the Icon of Sin's brain, which are solid.
  auto movable = [&](uint16_t part) { return !protected_part(part, group_of(groups, part)); };
  FitRng rng{seed};
  // The partner walks of a map have a budget, so that a map of tens of
  // thousands of records that all misfit alike stays linear; ordinary maps
  // use a small part of it. Past it, misfits take their original Parts.
  uint64_t budget = 64 * uint64_t{count} + 65536;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t part = part_at(things, i);
    // Records as the designer made them, and the ones no run changes, stay.
    if (!movable(part) || part == originals[i] || fits(part, i)) continue;
    ++t.misfits;
    const uint32_t start = rng.below(count);
    bool done = false;
    for (uint32_t k = 0; k < count && !done && budget > 0; ++k, --budget) {
      uint32_t j = start + k < count ? start + k : start + k - count;
      uint16_t other = part_at(things, j);
      if (j == i || other == part || !movable(other)) continue;
      if (!fits(other, i) || !fits(part, j)) continue;
      set_part(things, i, other);
      set_part(things, j, part);
      done = true;
    }
    if (done) {
      ++t.exchanged;
    } else {
      set_part(things, i, originals[i]);
      ++t.originals;
    }
  }
  return t;
}

bool fit_scan(int k, uint16_t run_seed, uint8_t* things, const std::vector<uint16_t>& originals, FitTally& tally, std::string& problem) {
  tally = FitTally{};
  // Kept between maps, so that each map reuses the room of the last.
  static GeometryBuffers buffers;
  static MapGeometry g;
  problem = read_map_geometry(k, buffers, g);
  if (!problem.empty()) return false;
  FitMap map(g);
  tally = fit_records(map, things, originals, fit_seed(run_seed, k));
  return true;
}

bool map_misfits(int k, std::vector<MisfitThing>& out, std::string& problem, uint32_t& records,
                 const std::vector<uint16_t>* changed_from) {
  out.clear();
  records = 0;
  static GeometryBuffers buffers;
  MapGeometry g;
  problem = read_map_geometry(k, buffers, g);
  if (!problem.empty()) return false;
  const WadEntry& e = wad.things_sec[static_cast<size_t>(k)];
  std::vector<uint8_t> lump(e.size);
  if (!pc::f_read_exact(wad.handle, lump.data(), e.size, e.filepos)) {
    problem = "THINGS lump cannot be read";
    return false;
  }
  FitMap map(g);
  records = e.size / kThingSize;
  for (uint32_t i = 0; i < records; ++i) {
    ThingRec r = thing_read(lump.data() + size_t{i} * kThingSize);
    if (changed_from != nullptr && i < changed_from->size() && (*changed_from)[i] == r.part) continue;
    const ThingSize* size = thing_size(r.part);
    if (size == nullptr) continue;
    Misfit m = fit_check(map, *size, r.x, r.y);
    if (m != Misfit::None) out.push_back(MisfitThing{i, r, static_cast<uint8_t>(m)});
  }
  return true;
}

}  // namespace mix
