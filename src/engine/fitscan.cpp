#include "engine/fitscan.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <utility>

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
  static constexpr size_t kMost = 32;  // a bit each in the masks below
  std::vector<ThingSize> sizes;
  std::array<int8_t, kGroupTableSize> of{};  // by Part; -1: blocks nothing or unknown
  // Per size, the sizes it stands for at a place: a box inside another one
  // crosses only lines the larger one crosses, and a solid thing is stopped
  // by fewer of them than a monster. So where a size fits, every size
  // below it does; where one misfits, every size above it does.
  std::array<uint32_t, kMost> at_most{}, at_least{};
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
    if (sizes.size() > kMost) throw std::length_error("more sizes of things than the fit pass keeps");
    auto within = [](const ThingSize& a, const ThingSize& b) {
      return a.radius <= b.radius && a.height <= b.height && (a.blocks == Blocks::Solid || b.blocks == Blocks::Monster);
    };
    for (size_t a = 0; a < sizes.size(); ++a)
      for (size_t b = 0; b < sizes.size(); ++b)
        if (within(sizes[a], sizes[b])) {
          at_least[a] |= uint32_t{1} << b;
          at_most[b] |= uint32_t{1} << a;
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

// What the pass has learnt of each record's place: the sizes known to fit
// and to misfit there, and its sector. Kept between maps; a map's records
// are told from the last map's by a stamp, so nothing is cleared.
class Known {
 public:
  struct Place {
    uint32_t stamp = 0;
    uint32_t fits = 0, misfits = 0;  // a bit per size
    int sector = kSectorUnknown;
  };
  void begin(uint32_t count) {
    if (++stamp_ == 0) {
      std::fill(places_.begin(), places_.end(), Place{});
      stamp_ = 1;
    }
    if (places_.size() < count) places_.resize(count);
  }
  Place& at(uint32_t i) {
    Place& p = places_[i];
    if (p.stamp != stamp_) p = Place{stamp_, 0, 0, kSectorUnknown};
    return p;
  }
  bool misfits(uint32_t i, uint32_t c) const {
    const Place& p = places_[i];
    return p.stamp == stamp_ && (p.misfits >> c & 1) != 0;
  }

 private:
  std::vector<Place> places_;
  uint32_t stamp_ = 0;
};

// How far a misfit's partner search walks before it asks the index, once
// the map's walks together have gone kWalks times round its records: the
// index costs a few rounds to build, walks on most maps far less.
constexpr uint32_t kWalk = 64, kWalks = 16;

// The records that may trade Parts with a misfit, kept per size so that a
// search skips what cannot serve: for each size, a tree of the kinds of
// Part held (bit per size; one more bit for Parts that block nothing) by
// the records where a thing of that size is not known to misfit. Built
// only for a map whose searches outrun their walk.
class Partners {
 public:
  static constexpr uint32_t kNoKey = 0xFFFFFFFF;
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  Partners(uint32_t count, size_t classes, const Known& known)
      : count_(count), classes_(classes), known_(known), trees_(classes) {
    size_ = 1;
    while (size_ < count) size_ <<= 1;
  }
  // The kinds fit in the bits of a mask; else the walk does all.
  bool usable() const { return classes_ + 1 < 32; }
  bool ready() const { return !keys_.empty(); }
  // Every record's kind (kNoKey: never a partner), once the first search
  // needs them; from then on kept by set_key.
  void take_keys(std::vector<uint32_t> keys) {
    keys_ = std::move(keys);
    held_.assign(classes_ + 1, 0);
    for (uint32_t k : keys_)
      if (k != kNoKey) ++held_[k];
  }
  void set_key(uint32_t j, uint32_t key) {
    if (keys_.empty() || keys_[j] == key) return;
    if (keys_[j] != kNoKey) --held_[keys_[j]];
    if (key != kNoKey) ++held_[key];
    keys_[j] = key;
    for (size_t c = 0; c < classes_; ++c)
      if (!trees_[c].empty()) put(trees_[c], j, leaf(c, j));
  }
  // A thing of size c misfits at j: no search for that size stops there.
  void misfits(uint32_t c, uint32_t j) {
    if (!trees_[c].empty()) put(trees_[c], j, 0);
  }
  // Whether some record holds a Part of kind d.
  bool has(uint32_t d) const { return held_[d] > 0; }
  // The first record from `from` on, round to `end` (exclusive), holding a
  // kind in `allowed` where a thing of size c fits (by fits, which records
  // a misfit through misfits()); kNone when there is none.
  template <class Fits>
  uint32_t first(uint32_t c, uint32_t from, uint32_t end, uint32_t allowed, Fits&& fits) {
    std::vector<uint32_t>& t = trees_[c];
    if (t.empty()) {
      t.assign(2 * size_t{size_}, 0);
      for (uint32_t j = 0; j < count_; ++j) t[size_ + j] = leaf(c, j);
      for (uint32_t n = size_; n-- > 1;) t[n] = t[2 * n] | t[2 * n + 1];
    }
    // From `from` to the end of the records, then from the start to `end`.
    const uint32_t spans[2][2] = {{from, from < end ? end : count_}, {0, from < end ? 0 : end}};
    for (const auto& span : spans) {
      for (uint32_t lo = span[0]; lo < span[1];) {
        const uint32_t j = first_in(t, lo, span[1], allowed);
        if (j == kNone) break;
        if (fits(j)) return j;
        lo = j + 1;  // fits() has taken it out of the tree
      }
    }
    return kNone;
  }

 private:
  static uint32_t bit(uint32_t key) { return key == kNoKey ? 0 : uint32_t{1} << key; }
  uint32_t leaf(size_t c, uint32_t j) const {
    return known_.misfits(j, static_cast<uint32_t>(c)) ? 0 : bit(keys_[j]);
  }
  void put(std::vector<uint32_t>& t, uint32_t j, uint32_t v) {
    size_t n = size_ + size_t{j};
    t[n] = v;
    for (n >>= 1; n > 0; n >>= 1) t[n] = t[2 * n] | t[2 * n + 1];
  }
  // The first leaf in [lo, hi) with a bit of mask a, else kNone.
  uint32_t first_in(const std::vector<uint32_t>& t, uint32_t lo, uint32_t hi, uint32_t a) const {
    size_t l = size_ + size_t{lo}, r = size_ + size_t{hi};
    size_t rights[40];
    int nr = 0;
    size_t hit = 0;
    for (; l < r && hit == 0; l >>= 1, r >>= 1) {
      if (l & 1) {
        if (t[l] & a) hit = l;
        ++l;
      }
      if (r & 1) rights[nr++] = --r;
    }
    for (int q = nr - 1; q >= 0 && hit == 0; --q)
      if (t[rights[q]] & a) hit = rights[q];
    if (hit == 0) return kNone;
    while (hit < size_) hit = (t[2 * hit] & a) ? 2 * hit : 2 * hit + 1;
    return static_cast<uint32_t>(hit - size_);
  }
  uint32_t count_;
  size_t classes_;
  const Known& known_;
  uint32_t size_;
  std::vector<uint32_t> keys_;
  std::vector<uint32_t> held_;  // records per kind
  std::vector<std::vector<uint32_t>> trees_;
};

// The last map's geometry and its fit map: a map whose lumps are the same
// bytes as the last one's (a WAD of copies of one map) keeps the tables the
// checks made, without decoding them again.
struct LastMap {
  MapLumpReader reader;
  MapGeometry g;
  std::unique_ptr<FitMap> map;

  std::string read(int k) {
    MapLumps lumps;
    bool same = false;
    std::string problem = reader.read(k, lumps, same);
    if (problem.empty() && same && map != nullptr) return "";
    map.reset();
    if (problem.empty()) problem = decode_geometry(lumps, g);
    if (!problem.empty()) return problem;
    map = std::make_unique<FitMap>(g);
    return "";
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
  // Per Part, what the pass and a partner search ask of it: kNoKey for a
  // protected Part (on a DOOM II WAD that takes in Keen and the Icon of
  // Sin's brain, which are solid), `anywhere` for one that fits anywhere,
  // else its size. Asked at every step of a walk: kept as the key + 1 (0
  // not yet known, kProtected for kNoKey).
  const uint32_t anywhere = static_cast<uint32_t>(n_classes);
  constexpr uint8_t kProtected = 0xFF;
  std::array<uint8_t, kGroupTableSize> key_kept{};
  auto key_of = [&](uint16_t part) {
    uint8_t m = part < kGroupTableSize ? key_kept[part] : 0;
    if (m == 0) {
      const int c = sc.class_of(part);
      m = protected_part(part, group_of(groups, part)) ? kProtected : static_cast<uint8_t>(c < 0 ? anywhere + 1 : c + 1);
      if (part < kGroupTableSize) key_kept[part] = m;
    }
    return m == kProtected ? Partners::kNoKey : uint32_t{m} - 1;
  };
  static Known known;
  known.begin(count);
  Partners partners(count, n_classes, known);
  const std::vector<MapSector>& sectors = map.geometry().sectors;
  // What a place has told of size c without a check: 1 fits, 0 misfits,
  // -1 not known. A size within one that fits there fits, one beyond one
  // that misfits misfits; its sector (the same for every size) may lie
  // outside the map or be too low.
  auto told = [&](const Known::Place& p, uint32_t c) {
    if (p.fits & sc.at_least[c]) return 1;
    if (p.misfits & sc.at_most[c]) return 0;
    if (p.sector != kSectorUnknown &&
        (p.sector < 0 || sectors[static_cast<size_t>(p.sector)].ceiling - sectors[static_cast<size_t>(p.sector)].floor <
                             sc.sizes[c].height))
      return 0;
    return -1;
  };
  // Whether a thing of size c fits at record i.
  auto fits_class = [&](uint32_t c, uint32_t i) {
    Known::Place& p = known.at(i);
    const int was = told(p, c);
    if (was == 1) return true;
    const uint32_t bit = uint32_t{1} << c;
    if ((p.misfits & bit) != 0) return false;
    const bool fit = was < 0 && fit_check_finding_sector(map, sc.sizes[c], coord_at(things, i, 0),
                                                         coord_at(things, i, 2), p.sector) == Misfit::None;
    if (fit) {
      p.fits |= bit;
    } else {
      p.misfits |= bit;
      partners.misfits(c, i);
    }
    return fit;
  };
  auto place = [&](uint32_t i, uint16_t part) {
    set_part(things, i, part);
    partners.set_key(i, key_of(part));
  };
  FitRng rng{seed};
  // The partner walks of a map have a budget, so that a map of tens of
  // thousands of records that all misfit alike stays linear; ordinary maps
  // use a small part of it. Past it, misfits take their original Parts.
  uint64_t budget = 64 * uint64_t{count} + 65536;
  uint64_t walked = 0;
  const uint64_t walks_before_index = kWalks * uint64_t{count};
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t part = part_at(things, i);
    // Records as the designer made them, and the ones no run changes, stay.
    if (part == originals[i]) continue;
    const uint32_t c = key_of(part);
    if (c >= anywhere || fits_class(c, i)) continue;
    ++t.misfits;
    const uint32_t start = rng.below(count);
    bool done = false;
    uint32_t partner = 0;
    // The first records from start one by one; most partners are there.
    // The table of places is sized before the pass: i's entry stays put.
    const Known::Place& at_i = known.at(i);
    uint32_t k = 0;
    const uint64_t walks_left = walked < walks_before_index ? walks_before_index - walked : 0;
    const uint64_t walk = !partners.usable() ? count : std::max<uint64_t>(kWalk, walks_left);
    for (; k < count && k < walk && !done && budget > 0; ++k, --budget) {
      uint32_t j = start + k < count ? start + k : start + k - count;
      uint16_t other = part_at(things, j);
      if (j == i || other == part) continue;
      const uint32_t d = key_of(other);
      if (d == Partners::kNoKey) continue;
      if (d < anywhere) {
        const int here = told(at_i, d);
        if (here == 0) continue;
        // Where this one is known not to fit at j, the check of the other
        // Part at i can wait.
        if (here < 0 && (told(known.at(j), c) == 0 || !fits_class(d, i))) continue;
      }
      if (!fits_class(c, j)) continue;
      partner = j;
      done = true;
    }
    walked += k;
    if (!done && k < count && budget > 0) {
      // The rest through the index: the first record on from there whose
      // Part may stand at i and that may hold this one, as the walk would
      // have met it, and the budget the walk would have spent.
      if (!partners.ready()) {
        std::vector<uint32_t> keys(count);
        for (uint32_t j = 0; j < count; ++j) keys[j] = key_of(part_at(things, j));
        partners.take_keys(std::move(keys));
      }
      uint32_t allowed = uint32_t{1} << n_classes;  // Parts that block nothing fit anywhere
      for (uint32_t d = 0; d < n_classes; ++d)
        if (d != c && partners.has(d) && fits_class(d, i)) allowed |= uint32_t{1} << d;
      const uint32_t from = start + k < count ? start + k : start + k - count;
      const uint32_t found =
          partners.first(c, from, start, allowed, [&](uint32_t j) { return fits_class(c, j); });
      if (found != Partners::kNone) {
        const uint64_t steps = uint64_t{found >= start ? found - start : found + count - start} - k + 1;
        if (steps <= budget) {
          budget -= steps;
          partner = found;
          done = true;
        } else {
          budget = 0;
        }
      } else {
        budget -= std::min<uint64_t>(budget, count - k);
      }
    }
    if (done) {
      const uint16_t other = part_at(things, partner);
      place(i, other);
      place(partner, part);
      ++t.exchanged;
    } else {
      place(i, originals[i]);
      ++t.originals;
    }
  }
  return t;
}

bool fit_scan(int k, uint16_t run_seed, uint8_t* things, const std::vector<uint16_t>& originals, FitTally& tally, std::string& problem) {
  tally = FitTally{};
  // Kept between maps, so that each map reuses the room of the last.
  static LastMap last;
  problem = last.read(k);
  if (!problem.empty()) return false;
  tally = fit_records(*last.map, things, originals, fit_seed(run_seed, k));
  return true;
}

bool map_misfits(int k, std::vector<MisfitThing>& out, std::string& problem, uint32_t& records,
                 const std::vector<uint16_t>* changed_from) {
  out.clear();
  records = 0;
  // Per thread: mxl check runs maps on several at once, and each keeps the
  // fit map of its last map.
  thread_local LastMap last;
  thread_local std::vector<uint8_t> lump;
  problem = last.read(k);
  if (!problem.empty()) return false;
  const WadEntry& e = wad.things_sec[static_cast<size_t>(k)];
  if (lump.size() < e.size) lump.resize(e.size);
  if (!pc::f_read_exact(wad.handle, lump.data(), e.size, e.filepos)) {
    problem = "THINGS lump cannot be read";
    return false;
  }
  const FitMap& map = *last.map;
  const SizeClasses& sc = classes();
  records = e.size / kThingSize;
  const uint8_t* const bytes = lump.data();
  for (uint32_t i = 0; i < records; ++i) {
    // The whole record only for a thing that misfits.
    const uint16_t part = part_at(bytes, i);
    if (changed_from != nullptr && i < changed_from->size() && (*changed_from)[i] == part) continue;
    const int c = sc.class_of(part);
    if (c < 0) continue;
    Misfit m = fit_check(map, sc.sizes[static_cast<size_t>(c)], coord_at(bytes, i, 0), coord_at(bytes, i, 2));
    if (m != Misfit::None) out.push_back(MisfitThing{i, thing_read(bytes + size_t{i} * kThingSize), static_cast<uint8_t>(m)});
  }
  return true;
}

}  // namespace mix
