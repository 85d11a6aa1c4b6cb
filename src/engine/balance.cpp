#include "engine/balance.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

#include "engine/catalogue.h"
#include "engine/lookup.h"
#include "engine/mixlot.h"
#include "engine/option_bits.h"
#include "engine/ranlst.h"
#include "shell/le.h"
#include "wad/wad.h"

namespace mix {

Worth part_worth(uint16_t part, bool doom2) {
  switch (part) {
    // Hit points.
    case 3004: return {20, 0, 0, 0};
    case 9: return {30, 0, 0, 0};
    case 3001: return {60, 0, 0, 0};
    case 3002:
    case 58: return {150, 0, 0, 0};
    case 3006: return {100, 0, 0, 0};
    case 3005: return {400, 0, 0, 0};
    case 3003: return {1000, 0, 0, 0};
    case 16: return {4000, 0, 0, 0};
    case 7: return {3000, 0, 0, 0};
    // Health and armour points.
    case 2011: return {0, 10, 0, 0};
    case 2012: return {0, 25, 0, 0};
    case 2014: return {0, 1, 0, 0};
    case 2013:
    case 2023: return {0, 100, 0, 0};
    case 2018: return {0, 0, 100, 0};
    case 2019: return {0, 0, 200, 0};
    case 2015: return {0, 0, 1, 0};
    // Damage: a bullet 10, a shell 70, a rocket 100, a cell 22, times what
    // the item holds; a weapon its own load, a backpack one of each small.
    case 2007: return {0, 0, 0, 10 * 10};
    case 2048: return {0, 0, 0, 50 * 10};
    case 2008: return {0, 0, 0, 4 * 70};
    case 2049: return {0, 0, 0, 20 * 70};
    case 2010: return {0, 0, 0, 1 * 100};
    case 2046: return {0, 0, 0, 5 * 100};
    case 2047: return {0, 0, 0, 20 * 22};
    case 17: return {0, 0, 0, 100 * 22};
    case 8: return {0, 0, 0, 10 * 10 + 4 * 70 + 1 * 100 + 20 * 22};
    case 2001: return {0, 0, 0, 8 * 70};
    case 2002: return {0, 0, 0, 20 * 10};
    case 2003: return {0, 0, 0, 2 * 100};
    case 2004:
    case 2006: return {0, 0, 0, 40 * 22};
    default: break;
  }
  if (!doom2) return {0, 0, 0, 0};
  switch (part) {
    case 65: return {70, 0, 0, 0};
    case 84: return {50, 0, 0, 0};
    case 66: return {300, 0, 0, 0};
    case 69:
    case 68: return {500, 0, 0, 0};
    case 71: return {400, 0, 0, 0};
    case 67: return {600, 0, 0, 0};
    case 64: return {700, 0, 0, 0};
    case 83: return {0, 200, 200, 0};
    case 82: return {0, 0, 0, 8 * 70};
    default: return {0, 0, 0, 0};
  }
}

namespace {

inline uint16_t rec_part(const uint8_t* recs, uint32_t i) { return le16(recs + size_t{i} * kThingSize + 6); }
inline unsigned rec_skills(const uint8_t* recs, uint32_t i) { return le16(recs + size_t{i} * kThingSize + 8) & 7u; }

inline void add_worth(SkillTotals& t, unsigned skills, const Worth& w) {
  for (int g = 0; g < kSkillGroups; ++g)
    if (skills & (1u << g))
      for (int k = 0; k < kBalanceTotals; ++k) t[static_cast<size_t>(g)][static_cast<size_t>(k)] += w[static_cast<size_t>(k)];
}

// What a total costs: the distance past 10%, in tenths of the target (of a
// small thing's worth when the target is smaller), so that totals of every
// size weigh alike; and a slight pull toward the target inside the band, so
// that draws which leave that as it is but bring a total nearer are taken,
// and leave room for the next. scale is 1 / (10 max(target, unit)).
constexpr uint64_t kUnit[kBalanceTotals] = {100, 25, 100, 100};
struct Cost {
  double all = 0;     // with the pull
  int64_t out = 0;    // tenths past the band, unscaled: whether a draw got nearer
};
inline Cost cost(uint64_t now, uint64_t target, double scale) {
  const uint64_t d = now > target ? now - target : target - now;
  const uint64_t out = d * 10 > target ? d * 10 - target : 0;
  // Through int64_t: the same doubles, converted in one step.
  const auto o = static_cast<int64_t>(out), dd = static_cast<int64_t>(d);
  return {(static_cast<double>(o) + 0.01 * static_cast<double>(dd)) * scale, o};
}

bool all_within(const SkillTotals& now, const SkillTotals& target) {
  for (size_t g = 0; g < kSkillGroups; ++g)
    for (size_t k = 0; k < kBalanceTotals; ++k)
      if (!within_tenth(now[g][k], target[g][k])) return false;
  return true;
}

// The pass's own generator: the program's step, its own state.
struct BalanceRng {
  uint32_t state;
  uint32_t next() {
    state = state * 22695477u + 1u;
    return (state >> 16) & 0x7FFF;
  }
  // 0 to n - 1; past 32768 from two numbers, so that every record of a
  // big map can be drawn.
  uint32_t below(uint64_t n) {
    if (n <= 32768) return static_cast<uint32_t>((n * next()) / 32768u);
    const uint64_t r = uint64_t{next()} << 15 | next();
    return static_cast<uint32_t>((n * r) >> 30);
  }
};

// Worths and protection by catalogue index + 1 (a code); by code too, the
// totals a Part adds to (a bit each) and whether it is protected (code 0
// holds every Part the catalogue lacks: those are asked one by one).
struct PartTable {
  const int8_t* index = index_table();
  const uint16_t* groups = group_table();
  std::array<Worth, kFullCatalogueSize + 1> worth{};
  std::array<uint8_t, kFullCatalogueSize + 1> kinds{}, guarded_code{};
  explicit PartTable(bool doom2) {
    for (int e = 0; e < catalogue_count(); ++e) {
      const uint16_t part = catalogue_entry(e).part;
      worth[static_cast<size_t>(e + 1)] = part_worth(part, doom2);
      const uint8_t c = code(part);
      if (c != e + 1) continue;
      guarded_code[c] = protected_part(part, group_of(groups, part)) ? 1 : 0;
      for (size_t k = 0; k < kBalanceTotals; ++k)
        kinds[c] |= static_cast<uint8_t>((worth[c][k] > 0 ? 1u : 0u) << k);
    }
  }
  uint8_t code(uint16_t part) const { return static_cast<uint8_t>(index_of(index, part) + 1); }
  bool guarded(uint16_t part, uint8_t c) const {
    return c != 0 ? guarded_code[c] != 0 : protected_part(part, group_of(groups, part));
  }
};

// One table for each kind of WAD, catalogue in force and kind of run (which
// protects more Parts on a DOOM II WAD), made once.
const PartTable& part_table(bool doom2) {
  static std::optional<PartTable> tables[2][2][2];
  std::optional<PartTable>& t = tables[doom2 ? 1 : 0][catalogue_count() == kFullCatalogueSize ? 1 : 0][runstate.doom2 ? 1 : 0];
  if (!t) t.emplace(doom2);
  return *t;
}

// part_worth by Part number, for totalling whole maps: the Parts that add
// to no total (every one at or past the table's end) map to 0.
struct WorthByPart {
  std::array<uint8_t, kGroupTableSize> at{};
  std::vector<Worth> worth{Worth{}};
  explicit WorthByPart(bool doom2) {
    for (uint32_t p = 0; p < kGroupTableSize; ++p) {
      const Worth w = part_worth(static_cast<uint16_t>(p), doom2);
      if (w == Worth{}) continue;
      at[p] = static_cast<uint8_t>(worth.size());
      worth.push_back(w);
    }
  }
  const Worth& of(uint16_t part) const { return worth[part < kGroupTableSize ? at[part] : 0]; }
};

constexpr size_t kLists = size_t{kSkillGroups} * kBalanceTotals;

// The maximum a Part counts against: the first limited kind of its groups,
// as the maximum scan takes it; -1 for none.
int limited_kind(const BalanceLimits& m, uint16_t group) {
  for (size_t k = 0; k < std::size(kMaximumBits); ++k)
    if (m.on[k] && (group & kMaximumBits[k].groups)) return static_cast<int>(k);
  return -1;
}

const char* kind_noun(int k) {
  static const char* const kNouns[kBalanceTotals] = {"monster", "health item", "armour", "ammunition"};
  return kNouns[k];
}

}  // namespace

SkillTotals map_totals(const uint8_t* recs, uint32_t count, bool doom2) {
  static const WorthByPart doom(false), doom_ii(true);
  const WorthByPart& table = doom2 ? doom_ii : doom;
  // Counted by skill bits and worth first, then multiplied out.
  std::array<std::array<uint32_t, 256>, 8> seen{};
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t part = rec_part(recs, i);
    ++seen[rec_skills(recs, i)][part < kGroupTableSize ? table.at[part] : 0];
  }
  SkillTotals t{};
  for (unsigned skills = 1; skills < 8; ++skills)
    for (size_t a = 1; a < table.worth.size(); ++a) {
      const uint64_t n = seen[skills][a];
      if (n == 0) continue;
      for (size_t g = 0; g < kSkillGroups; ++g)
        if (skills & (1u << g))
          for (size_t k = 0; k < kBalanceTotals; ++k) t[g][k] += n * table.worth[a][k];
    }
  return t;
}

const char* total_name(int total) {
  static const char* const kNames[kBalanceTotals] = {"monsters", "health", "armour", "ammunition"};
  return total >= 0 && total < kBalanceTotals ? kNames[total] : "?";
}

const char* skill_name(int group) {
  static const char* const kNames[kSkillGroups] = {"easy", "medium", "hard"};
  return group >= 0 && group < kSkillGroups ? kNames[group] : "?";
}

bool MapBalance::met() const {
  for (const auto& g : why)
    for (const std::string& w : g)
      if (!w.empty()) return false;
  return true;
}

int MapBalance::worst_percent(int* group, int* total) const {
  int worst = -1;
  for (int g = 0; g < kSkillGroups; ++g)
    for (int k = 0; k < kBalanceTotals; ++k) {
      uint64_t t = read[static_cast<size_t>(g)][static_cast<size_t>(k)];
      uint64_t w = written[static_cast<size_t>(g)][static_cast<size_t>(k)];
      uint64_t d = w > t ? w - t : t - w;
      uint64_t p = (d * 100 + std::max<uint64_t>(t, 1) / 2) / std::max<uint64_t>(t, 1);
      int pc = static_cast<int>(std::min<uint64_t>(p, 999));
      if (pc > worst) {
        worst = pc;
        if (group != nullptr) *group = g;
        if (total != nullptr) *total = k;
      }
    }
  return worst;
}

std::string balance_line(const MapBalance& m) {
  std::string line = m.map + " balance:";
  char part[96];
  for (int g = 0; g < kSkillGroups; ++g) {
    line += g == 0 ? " " : " | ";
    line += skill_name(g);
    for (int k = 0; k < kBalanceTotals; ++k) {
      std::snprintf(part, sizeof part, " %s %llu>%llu", total_name(k),
                    static_cast<unsigned long long>(m.read[static_cast<size_t>(g)][static_cast<size_t>(k)]),
                    static_cast<unsigned long long>(m.written[static_cast<size_t>(g)][static_cast<size_t>(k)]));
      line += part;
    }
  }
  line += "; " + std::to_string(m.redrawn) + " drawn again";
  std::string unmet;
  for (int g = 0; g < kSkillGroups; ++g)
    for (int k = 0; k < kBalanceTotals; ++k) {
      const std::string& why = m.why[static_cast<size_t>(g)][static_cast<size_t>(k)];
      if (why.empty()) continue;
      unmet += unmet.empty() ? "" : ", ";
      unmet += std::string(skill_name(g)) + " " + total_name(k) + " (" + why + ")";
    }
  line += unmet.empty() ? "; all within 10%" : "; not met: " + unmet;
  return line;
}

uint32_t balance_seed(uint16_t run_seed, int map_slot) {
  uint32_t s = (uint32_t{run_seed} << 16 | static_cast<uint32_t>(map_slot & 0xFFFF)) * 0x85EBCA6Bu + 0x2545F491u;
  return s ^ (s >> 13);
}

namespace {

// A list of records in room taken from a pool, that holds each record of
// the map at most once.
struct Records {
  uint32_t* at = nullptr;
  uint32_t n = 0;
  size_t size() const { return n; }
  bool empty() const { return n == 0; }
  uint32_t operator[](size_t k) const { return at[k]; }
  uint32_t& operator[](size_t k) { return at[k]; }
  uint32_t back() const { return at[n - 1]; }
  void push_back(uint32_t i) { at[n++] = i; }
  void pop_back() { --n; }
  const uint32_t* begin() const { return at; }
  const uint32_t* end() const { return at + n; }
};

// Room that is written before it is read: not cleared when it grows.
template <class T>
struct Room {
  std::unique_ptr<T[]> at;
  size_t size = 0;
  T* get(size_t n) {
    if (n > size) {
      at.reset(new T[n]);
      size = n;
    }
    return at.get();
  }
};

// What one pass needs besides the map, kept from map to map so that a run
// allocates only when a map is larger than any before it.
struct Scratch {
  std::vector<uint16_t> given;
  Room<uint8_t> code, skills;  // by record: its Part's catalogue index + 1, its skill bits
  Room<uint32_t> place;        // [list * count + i]: i's place in adders[list]
  Room<uint16_t> place16;      // the same, where every place fits
  Room<uint32_t> pool;         // the lists' room, as many records each as may be drawn
  Records useful;
  std::array<Records, kLists> adders;
  std::array<Records, kSkillGroups> in, out;
  std::array<std::vector<uint32_t>, kBalanceTotals> adding;
  std::vector<uint8_t> ran_code, ran_guarded;  // by entry of the list
  std::vector<uint16_t> best;
};

}  // namespace

MapBalance balance_records(uint8_t* things, const uint8_t* pre, uint32_t count, const std::vector<uint32_t>& free,
                           uint32_t seed, bool doom2, BalanceLimits& maxima) {
  MapBalance m;
  const PartTable& parts = part_table(doom2);
  static Scratch scratch;
  Scratch& s = scratch;
  const auto& kinds = parts.kinds;
  auto guarded = [&](uint16_t part, uint8_t c) { return parts.guarded(part, c); };

  m.read = map_totals(pre, count, doom2);
  m.drawn = map_totals(things, count, doom2);
  SkillTotals now = m.drawn;
  BalanceRng rng{seed};
  const uint32_t listed = ranlst_count();
  s.ran_code.resize(listed);
  s.ran_guarded.resize(listed);
  for (uint32_t e = 0; e < listed; ++e) {
    const uint16_t part = ranlst[e].part;
    s.ran_code[e] = parts.code(part);
    s.ran_guarded[e] = guarded(part, s.ran_code[e]) ? 1 : 0;
  }
  const uint8_t* const ran_code = s.ran_code.data();
  const uint8_t* const ran_guarded = s.ran_guarded.data();
  auto draw = [&]() { return rng.below(listed); };
  uint8_t* const code = s.code.get(count);
  uint8_t* const skills_of = s.skills.get(count);
  {
    constexpr size_t kListsOfRecords = 1 + kLists + 2 * kSkillGroups;
    uint32_t* room = s.pool.get(kListsOfRecords * free.size());
    auto give = [&](Records& l) {
      l = Records{room, 0};
      room += free.size();
    };
    give(s.useful);
    for (Records& l : s.adders) give(l);
    for (Records& l : s.in) give(l);
    for (Records& l : s.out) give(l);
  }
  s.given.resize(free.size());
  for (size_t f = 0; f < free.size(); ++f) {
    const uint32_t i = free[f];
    const uint16_t part = rec_part(things, i);
    s.given[f] = part;
    code[i] = parts.code(part);
    skills_of[i] = static_cast<uint8_t>(rec_skills(things, i));
  }

  int bosses = 0;
  if (maxima.need > 0)
    for (uint32_t i = 0; i < count; ++i) bosses += rec_part(things, i) == maxima.boss ? 1 : 0;
  // Per skill group and total, the records that may be drawn again and add
  // to it: a total over its band with none of them cannot come down.
  // Kept as a list each (with every record's place in it), so that a total
  // over its band draws among the records that add to it.
  auto& adders = s.adders;
  bool tracking = false;
  // A list holds no more records than may be drawn: on all but the
  // largest maps their places fit in 16 bits, half the memory to touch.
  const bool narrow = free.size() <= 0x10000;
  uint16_t* const place16 = narrow ? s.place16.get(kLists * size_t{count}) : nullptr;
  uint32_t* const place32 = narrow ? nullptr : s.place.get(kLists * size_t{count});
  auto set_place = [&](size_t at, uint32_t v) {
    if (narrow)
      place16[at] = static_cast<uint16_t>(v);
    else
      place32[at] = v;
  };
  auto track = [&](size_t list, uint32_t i, bool in_it) {
    Records& l = adders[list];
    if (in_it) {
      set_place(list * count + i, static_cast<uint32_t>(l.size()));
      l.push_back(i);
    } else {
      const uint32_t at = narrow ? place16[list * count + i] : place32[list * count + i];
      const uint32_t last = l.back();
      l[at] = last;
      set_place(list * count + last, at);
      l.pop_back();
    }
  };
  std::array<std::array<double, kBalanceTotals>, kSkillGroups> scale{};
  for (size_t g = 0; g < kSkillGroups; ++g)
    for (size_t k = 0; k < kBalanceTotals; ++k)
      scale[g][k] = 1.0 / static_cast<double>(10 * std::max(m.read[g][k], kUnit[k]));
  // The cost of each total as it stands, kept with it.
  std::array<std::array<Cost, kBalanceTotals>, kSkillGroups> held{};
  auto cost_at = [&](size_t g, size_t k, uint64_t c) { return cost(c, m.read[g][k], scale[g][k]); };

  // Gives record i the Part p of code c if the maxima allow; keeps the
  // totals (their costs once the search starts).
  const bool limits = std::find(maxima.on.begin(), maxima.on.end(), true) != maxima.on.end();
  auto replace = [&](uint32_t i, uint16_t p, uint8_t c, bool force = false) {
    const uint16_t old = rec_part(things, i);
    if (!force && maxima.need > 0 && old == maxima.boss && p != old && bosses <= maxima.need) return false;
    const int was = limits ? limited_kind(maxima, group_of(parts.groups, old)) : -1;
    const int will = limits ? limited_kind(maxima, group_of(parts.groups, p)) : -1;
    if (!force && will >= 0 && will != was && maxima.left[static_cast<size_t>(will)] <= 0) return false;
    if (will != was) {
      if (was >= 0) ++maxima.left[static_cast<size_t>(was)];
      if (will >= 0) --maxima.left[static_cast<size_t>(will)];
    }
    if (maxima.need > 0) bosses += (p == maxima.boss ? 1 : 0) - (old == maxima.boss ? 1 : 0);
    const unsigned skills = skills_of[i];
    const Worth &wo = parts.worth[code[i]], &wn = parts.worth[c];
    for (size_t g = 0; g < kSkillGroups; ++g)
      if (skills & (1u << g))
        for (size_t k = 0; k < kBalanceTotals; ++k) {
          if (wn[k] == wo[k]) continue;
          now[g][k] += wn[k] - uint64_t{wo[k]};
          if (!tracking) continue;
          held[g][k] = cost_at(g, k, now[g][k]);
          if ((wn[k] > 0) != (wo[k] > 0)) track(g * kBalanceTotals + k, i, wn[k] > 0);
        }
    put_le16(things + size_t{i} * kThingSize + 6, p);
    code[i] = c;
    return true;
  };

  // Keys stay where the map's maker put them, and no more of them: a
  // protected Part a draw gave is drawn again (the record's own Part as
  // read, when the list gives nothing else).
  for (uint32_t i : free) {
    if (!guarded(rec_part(things, i), code[i])) continue;
    bool done = false;
    for (int tries = 0; tries < 500 && listed != 0 && !done; ++tries) {
      const uint32_t e = draw();
      done = !ran_guarded[e] && replace(i, ranlst[e].part, ran_code[e]);
    }
    // The Part as read even past its maximum: the map had it.
    if (!done) replace(i, rec_part(pre, i), parts.code(rec_part(pre, i)), true);
  }

  // The records whose Parts count in some skill group; the lists of those
  // that add to each total; and the records of each skill group and those
  // of the others: a group's total moves alone by a pair of draws, one in
  // it and one outside.
  Records& useful = s.useful;
  auto &in = s.in, &out = s.out;
  // Each record joins the end of its lists, its place their length.
  auto build = [&](auto* place) {
    for (uint32_t i : free) {
      const unsigned skills = skills_of[i];
      if (skills == 0) continue;
      useful.push_back(i);
      const unsigned adds = kinds[code[i]];
      for (size_t g = 0; g < kSkillGroups; ++g) {
        if ((skills >> g) & 1u) {
          in[g].push_back(i);
          for (unsigned k = adds; k != 0; k &= k - 1) {
            const size_t list = g * kBalanceTotals + static_cast<size_t>(__builtin_ctz(k));
            place[list * count + i] = static_cast<std::remove_pointer_t<decltype(place)>>(adders[list].n);
            adders[list].push_back(i);
          }
        } else {
          out[g].push_back(i);
        }
      }
    }
  };
  if (narrow)
    build(place16);
  else
    build(place32);
  tracking = true;
  for (size_t g = 0; g < kSkillGroups; ++g)
    for (size_t k = 0; k < kBalanceTotals; ++k) held[g][k] = cost_at(g, k, now[g][k]);

  // What record i taking the Part of code c changes in the cost of the
  // totals, after record j has taken the Part of code cj.
  auto delta_of = [&](uint32_t i, uint8_t c, uint32_t j, uint8_t cj) {
    const uint8_t ci = code[i];
    const Worth &wo = parts.worth[ci], &wn = parts.worth[c];
    const unsigned skills = skills_of[i];
    const unsigned skills_j = skills_of[j];
    const uint8_t cjo = code[j];
    const Worth &wjo = parts.worth[cjo], &wjn = parts.worth[cj];
    const unsigned moving = kinds[ci] | kinds[c];
    Cost delta;
    for (size_t g = 0; g < kSkillGroups; ++g) {
      if (!(skills & (1u << g))) continue;
      const bool after_j = (skills_j >> g) & 1u;
      for (unsigned bits = moving; bits != 0; bits &= bits - 1) {
        const auto k = static_cast<size_t>(__builtin_ctz(bits));
        if (wo[k] == wn[k]) continue;
        uint64_t c0 = now[g][k];
        Cost b = held[g][k];
        if (after_j && wjo[k] != wjn[k]) {
          c0 += wjn[k] - uint64_t{wjo[k]};
          b = cost_at(g, k, c0);
        }
        const Cost a = cost_at(g, k, c0 - wo[k] + wn[k]);
        delta.all += a.all - b.all;
        delta.out += a.out - b.out;
      }
    }
    return delta;
  };

  // The same for record i alone.
  auto delta_alone = [&](uint32_t i, uint8_t c) {
    const uint8_t ci = code[i];
    const Worth &wo = parts.worth[ci], &wn = parts.worth[c];
    const unsigned moving = kinds[ci] | kinds[c];
    Cost delta;
    for (unsigned g_bits = skills_of[i]; g_bits != 0; g_bits &= g_bits - 1) {
      const auto g = static_cast<size_t>(__builtin_ctz(g_bits));
      for (unsigned bits = moving; bits != 0; bits &= bits - 1) {
        const auto k = static_cast<size_t>(__builtin_ctz(bits));
        if (wo[k] == wn[k]) continue;
        const Cost a = cost_at(g, k, now[g][k] - wo[k] + wn[k]);
        delta.all += a.all - held[g][k].all;
        delta.out += a.out - held[g][k].out;
      }
    }
    return delta;
  };

  if (listed != 0 && !useful.empty()) {
    const uint64_t n = useful.size();
    const uint64_t budget = 1024 + 64 * n, single_limit = 16 + n, pair_limit = 16 + 2 * n;
    // The entries of the list that add to each total: a total short of
    // its band draws from those, by the same weights.
    auto& adding = s.adding;
    for (auto& a : adding) a.clear();
    for (uint32_t e = 0; e < listed; ++e)
      for (unsigned k = kinds[ran_code[e]]; k != 0; k &= k - 1) adding[static_cast<size_t>(__builtin_ctz(k))].push_back(e);
    auto draw_adding = [&](size_t k) { return adding[k][rng.below(adding[k].size())]; };
    // The totals out of their band that a draw can move, taken anew after
    // each change.
    struct Off {
      size_t g, k;
      bool over;
      const Records* from;  // the records drawn for it
    };
    std::array<Off, kSkillGroups * kBalanceTotals> off{};
    size_t offs = 0;
    auto take_off = [&] {
      offs = 0;
      for (size_t g = 0; g < kSkillGroups; ++g)
        for (size_t k = 0; k < kBalanceTotals; ++k)
          if (!within_tenth(now[g][k], m.read[g][k])) {
            const bool over = now[g][k] > m.read[g][k];
            if (over ? adders[g * kBalanceTotals + k].empty() : adding[k].empty()) continue;
            off[offs++] = {g, k, over, over ? &adders[g * kBalanceTotals + k] : &in[g]};
          }
    };
    take_off();
    uint64_t stall = 0;
    // The best map met before each kick, to go back to when the search
    // ends worse.
    constexpr int kMaxKicks = 8;
    int kicks = 0;
    double best_cost = std::numeric_limits<double>::infinity();
    std::vector<uint16_t>& best = s.best;
    best.resize(useful.size());
    auto cost_now = [&] {
      double c = 0;
      for (size_t g = 0; g < kSkillGroups; ++g)
        for (size_t k = 0; k < kBalanceTotals; ++k) c += held[g][k].all;
      return c;
    };
    for (uint64_t attempt = 0; offs != 0 && attempt < budget; ++attempt) {
      // One total out of its band, and a draw for a record of its group
      // that moves it toward the band; past single_limit tries without
      // getting nearer, with a second draw for a record outside the group
      // that moves the same total back for the groups they share.
      const Off o = off[rng.below(offs)];
      ++stall;
      const bool pair = stall > single_limit;
      const bool kick = stall > single_limit + pair_limit;
      if (kick && kicks == kMaxKicks) break;
      // Over its band: one of the records that add to the total (none
      // when the group has no records).
      const Records& from = *o.from;
      if (from.empty()) continue;
      const uint32_t i = from[rng.below(from.size())];
      const uint32_t was = parts.worth[code[i]][o.k];
      const uint32_t e = o.over ? draw() : draw_adding(o.k);
      const uint8_t c = ran_code[e];
      const uint32_t will = parts.worth[c][o.k];
      if ((o.over ? will >= was : will <= was) || ran_guarded[e]) continue;
      const uint16_t p = ranlst[e].part;
      if (kick) {
        // Stuck: the best map so far is kept, and this draw is taken
        // whatever it costs, so that the search can go on from there (a
        // Cyberdemon too many goes, and smaller monsters make up for it).
        const double cn = cost_now();
        if (cn < best_cost) {
          best_cost = cn;
          for (size_t u = 0; u < useful.size(); ++u) best[u] = rec_part(things, useful[u]);
        }
        if (!replace(i, p, c)) continue;
        ++kicks;
        stall = 0;
        take_off();
        continue;
      }
      if (!pair) {
        // Only a draw that brings the map closer, all totals taken together.
        const Cost d = delta_alone(i, c);
        if (d.all >= -1e-12 || !replace(i, p, c)) continue;
        if (d.out < 0) stall = 0;
        take_off();
        continue;
      }
      if (out[o.g].empty()) continue;
      const uint32_t j = out[o.g][rng.below(out[o.g].size())];
      const uint32_t was_j = parts.worth[code[j]][o.k];
      if (o.over ? adding[o.k].empty() : was_j == 0) continue;
      const uint32_t f = o.over ? draw_adding(o.k) : draw();
      const uint8_t cq = ran_code[f];
      const uint32_t will_j = parts.worth[cq][o.k];
      if ((o.over ? will_j <= was_j : will_j >= was_j) || ran_guarded[f]) continue;
      const Cost first = delta_alone(i, c);
      const Cost second = delta_of(j, cq, i, c);
      if (first.all + second.all >= -1e-12) continue;
      const uint16_t had = rec_part(things, i);
      const uint8_t had_code = code[i];
      if (!replace(i, p, c)) continue;
      if (!replace(j, ranlst[f].part, cq)) {
        replace(i, had, had_code, true);
        continue;
      }
      if (first.out + second.out < 0) stall = 0;
      take_off();
    }
    if (kicks > 0 && offs != 0 && best_cost < cost_now()) {
      for (size_t u = 0; u < useful.size(); ++u) replace(useful[u], best[u], parts.code(best[u]), true);
    }
  }
  m.written = now;
  for (size_t f = 0; f < free.size(); ++f) m.redrawn += rec_part(things, free[f]) != s.given[f] ? 1 : 0;

  // Why a total stayed out of its band.
  if (!all_within(now, m.read)) {
    SkillTotals drawable{};
    std::array<uint64_t, kSkillGroups> records{};
    for (uint32_t i : useful) {
      const unsigned skills = skills_of[i];
      add_worth(drawable, skills, parts.worth[code[i]]);
      for (int g = 0; g < kSkillGroups; ++g) records[static_cast<size_t>(g)] += (skills >> g) & 1u;
    }
    Worth most{};
    std::array<bool, kBalanceTotals> has_none{};
    for (uint32_t e = 0; e < listed; ++e) {
      if (ran_guarded[e]) continue;
      const Worth& w = parts.worth[ran_code[e]];
      for (size_t k = 0; k < kBalanceTotals; ++k) {
        most[k] = std::max(most[k], w[k]);
        has_none[k] = has_none[k] || w[k] == 0;
      }
    }
    for (size_t g = 0; g < kSkillGroups; ++g)
      for (size_t k = 0; k < kBalanceTotals; ++k) {
        const uint64_t c = now[g][k], t = m.read[g][k];
        if (within_tenth(c, t)) continue;
        const uint64_t kept = c - drawable[g][k];
        std::string& why = m.why[g][k];
        if (c < t) {
          if (most[k] == 0)
            why = std::string("the list holds no ") + kind_noun(static_cast<int>(k));
          else if ((kept + records[g] * most[k]) * 10 < t * 9)
            why = "too few records may be drawn again";
          else
            why = "no draw found brings it nearer";
        } else {
          if (kept * 10 > t * 11)
            why = "the things the run keeps hold more";
          else if (!has_none[k])
            why = "every part of the list adds to it";
          else
            why = "no draw found brings it nearer";
        }
      }
  }
  return m;
}

}  // namespace mix
