#include "engine/mixlot.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/balance.h"
#include "engine/catalogue.h"
#include "engine/fitscan.h"
#include "engine/lookup.h"
#include "engine/option_bits.h"
#include "engine/ranlst.h"
#include "platform/files.h"
#include "shell/fatal.h"
#include "shell/le.h"
#include "shell/log.h"
#include "shell/memory.h"
#include "shell/random.h"
#include "wad/journal.h"

namespace mix {

RunState runstate;

void reset_run_state() { runstate = RunState{}; }

namespace {

ThingRec rec_at(const uint8_t* buf, uint32_t i) { return thing_read(buf + size_t{i} * kThingSize); }

// A record index from 0 to count - 1; 64-bit so that no map size wraps it.
uint32_t draw_index(uint32_t count) {
  return static_cast<uint32_t>((uint64_t{count} * rng_next()) / 32768u);
}

// Whether draw_index(count) can land on record j. Up to 32768 records every
// index can be drawn; past that only 32768 of them, and a draw loop must not
// wait for one of the others.
bool reachable(uint32_t count, uint32_t j) {
  if (count <= 32768) return j < count;
  // The least r whose draw is j or more, then whether it is j.
  uint64_t r = (uint64_t{j} * 32768u + count - 1) / count;
  return r < 32768 && static_cast<uint32_t>((uint64_t{count} * r) / 32768u) == j;
}

// How many records a draw can reach that pred accepts. Past 32768 records
// each r reaches an index of its own.
template <typename Pred>
uint32_t drawable_count(uint32_t count, Pred pred) {
  uint32_t n = 0;
  if (count <= 32768) {
    for (uint32_t i = 0; i < count; ++i) n += pred(i) ? 1 : 0;
    return n;
  }
  for (uint32_t r = 0; r < 32768; ++r) n += pred(static_cast<uint32_t>((uint64_t{count} * r) / 32768u)) ? 1 : 0;
  return n;
}

struct BossRule {
  uint16_t episode, mapnum, boss;
  int need;
  std::array<uint16_t, 9> never_overwritten;
};
constexpr BossRule kBossRules[] = {
    {1, 8, 3003, 2, {1, 2, 3, 4, 3003, 11, 14, 23, 16}},
    {2, 8, 16, 1, {1, 2, 3, 4, 16, 11, 14, 23, 3003}},
    {3, 8, 7, 1, {1, 2, 3, 4, 7, 11, 14, 23, 3003}},
};

const BossRule* boss_rule(uint16_t episode, uint16_t mapnum) {
  // DOOM II's maps have no ExMy rules: its MAP08, MAP17 and MAP26 are not
  // E1M8, E2M8 and E3M8.
  if (runstate.doom2) return nullptr;
  for (const BossRule& r : kBossRules)
    if (r.episode == episode && r.mapnum == mapnum) return &r;
  return nullptr;
}

// Whether the top-up may put the boss over a record of this Part.
bool overwritable(const BossRule& rule, uint16_t part, uint16_t group) {
  for (uint16_t p : rule.never_overwritten)
    if (p == part) return false;
  return (group & GRP_KEY) == 0;
}

uint16_t promoted(uint16_t part) {
  static constexpr uint16_t kChain[][2] = {{3004, 9},   {9, 3001},    {3001, 3002}, {3002, 58}, {58, 3006},
                                           {3006, 3005}, {3005, 3003}, {3003, 16},   {16, 7}};
  // DOOM II's plain steps: the Chaingunner after the Sergeant, as the third
  // of the former humans, and the Hell Knight up to the Baron it is a lesser
  // kind of. Its other monsters stay as they are.
  static constexpr uint16_t kDoom2Chain[][2] = {{9, 65}, {65, 3001}, {69, 3003}};
  if (runstate.doom2)
    for (const auto& step : kDoom2Chain)
      if (step[0] == part) return step[1];
  for (const auto& step : kChain)
    if (step[0] == part) return step[1];
  return part;
}

// What the retain scan makes of each original Part: the Part it keeps
// (promoted or as it is), or kNotKept; the boss rule comes on top. Every
// Part number has its entry, so that the walk needs no test of range (none
// at or above kGroupTableSize is kept but on a DOOM II WAD, where each keeps
// itself). Built again only when the options change, so once a run. Each
// entry holds the complement of what it gives, so that one never written
// gives kNotKept: elsewhere than on a DOOM II WAD the pages past the group
// table are never touched, as a fresh page costs more than a small map's
// walk.
constexpr uint16_t kNotKept = 0xFFFF;
struct KeepTable {
  const uint16_t* complements;
  uint16_t operator[](uint16_t part) const { return static_cast<uint16_t>(~complements[part]); }
};
KeepTable keep_table(uint16_t kept_groups, bool promote, bool doom2) {
  static std::array<uint16_t, 65536> table;  // all kNotKept
  static uint32_t built_for = 0;  // 0: never built (kept_groups is never 0)
  static bool high_kept = false;  // the Parts past the group table keep themselves
  const uint32_t key = kept_groups | (promote ? 0x10000u : 0u) | (doom2 ? 0x20000u : 0u);
  if (key != built_for) {
    const uint16_t* groups = group_table();
    for (uint32_t p = 0; p < kGroupTableSize; ++p) {
      const auto part = static_cast<uint16_t>(p);
      const uint16_t g = group_of(groups, part);
      const bool kept = (g & kept_groups) || protected_part(part, g);
      table[p] = static_cast<uint16_t>(~(kept ? (promote ? promoted(part) : part) : kNotKept));
    }
    // Past it no Part has a group or a promotion: on a DOOM II WAD each is
    // protected, elsewhere none is kept.
    if (high_kept != doom2) {
      for (uint32_t p = kGroupTableSize; p < 65536; ++p) table[p] = static_cast<uint16_t>(doom2 ? ~p : 0u);
      high_kept = doom2;
    }
    built_for = key;
  }
  return KeepTable{table.data()};
}

// For each Part: bit 7 set when it is protected (protected_part), bits 0 to
// 6 its catalogue index + 1 (0: not catalogued); every Part number has its
// entry, those at or above kGroupTableSize are 0 (on a DOOM II WAD: 0x80,
// written only then). Built again only when the kind of WAD changes.
const uint8_t* part_info_table(bool doom2) {
  static std::array<uint8_t, 65536> table{};
  static int built_for = -1;
  static bool high_protected = false;
  if (built_for != (doom2 ? 1 : 0)) {
    const uint16_t* groups = group_table();
    const int8_t* index = index_table();
    for (uint32_t p = 0; p < kGroupTableSize; ++p) {
      const auto part = static_cast<uint16_t>(p);
      table[p] = static_cast<uint8_t>((protected_part(part, group_of(groups, part)) ? 0x80 : 0) |
                                      (index_of(index, part) + 1));
    }
    if (high_protected != doom2) {
      std::fill(table.begin() + kGroupTableSize, table.end(), doom2 ? 0x80 : 0);
      high_protected = doom2;
    }
    built_for = doom2 ? 1 : 0;
  }
  return table.data();
}

// The two copies of one map's lump, taken and given back under their names
// for every map; the storage stays from map to map. Normal ends give them
// back in order; the destructor acts only when a fatal error passes.
KeptBlock g_things, g_pre, g_parts;

struct MapBuffers {
  uint8_t* things = nullptr;
  uint8_t* pre = nullptr;
  uint8_t* parts = nullptr;  // the Parts as read, when there is no before copy
  ~MapBuffers() { release(); }
  void release() {
    if (things != nullptr) g_things.give("_trecbuf");
    things = nullptr;
    if (pre != nullptr) g_pre.give("_prebuf");
    pre = nullptr;
    if (parts != nullptr) g_parts.give("_partsbuf");
    parts = nullptr;
  }
};

// The map's THINGS lump, as the run's undo file saved it or from the WAD. A
// lump cut short (a WAD truncated under the run) fails as a read does.
void read_things(const WadEntry& entry, uint8_t* out) {
  if (const uint8_t* saved = take_saved_lump(entry)) {
    if (entry.size > 0) std::memcpy(out, saved, entry.size);
    return;
  }
  if (!pc::f_read_exact(wad.handle, out, entry.size, entry.filepos))
    fatal_text(Before::Nothing, "mixlot();\nError Reading _trecbuf ...\n Program Halted!\n");
}

// Reads the lump into the working copy and copies it into the before copy.
// Without whole_before (no debug table, no swap: only Parts change) the
// caller keeps just the Parts as read, in b.parts.
void read_lump(const WadEntry& entry, MapBuffers& b, bool whole_before = true) {
  // Lumps past 64 KiB are handled whole as well.
  b.things = g_things.take(entry.size, "_trecbuf");
  if (whole_before)
    b.pre = g_pre.take(entry.size, "_prebuf");
  else
    b.parts = g_parts.take(2 * size_t{entry.size / kThingSize}, "_partsbuf");
  // The bytes the undo file saved are the run's to change: worked on where
  // they are, as a copy would cost a run about as much as its walk.
  if (uint8_t* saved = take_saved_lump(entry))
    b.things = saved;
  else
    read_things(entry, b.things);
  if (whole_before) std::memcpy(b.pre, b.things, entry.size);
}

void write_lump(const WadEntry& entry, const uint8_t* things, Before before) {
  if (!pc::f_write_exact(wad.handle, things, entry.size, entry.filepos))
    fatal_lines(before, "\r\nError: writing to the WAD file.\r\n", pc::last_error(), "\r\n");
}

// The map as the configuration file recorded it, read over buf (the lump
// as read, as_read its copy): what the file does not hold keeps the lump's
// bytes, a cut block whole records only.
void read_recorded(uint8_t* buf, const uint8_t* as_read, size_t size, size_t record) {
  long got = pc::f_read_at(runstate.config_handle, buf, size, runstate.recorded_at);
  if (got < 0) fatal_lines(Before::ClearScreen, "Error: reading from MXL file.\r\n", pc::last_error(), "\r\n");
  size_t taken = static_cast<size_t>(got);
  if (taken < size) taken -= taken % record;
  std::memcpy(buf + taken, as_read + taken, size - taken);
}

void log_map_header(const WadEntry& entry, uint32_t count, const char* tail) {
  log_line(std::string(55, '\xC4') + "\n");
  log_printf("\xDB\xDD" "%s\xDE\xDB %ud total records - %lXh location%s\n", current_map_name().c_str(), count,
             static_cast<unsigned long>(entry.filepos), tail);
  log_line("### : X\xFA\xFA\xFA Y\xFA\xFA\xFA Rot. Part - Bits\xFA\xFA\xFA\xFA - \xFA" "BEFORE" + std::string(23, '\xFA') +
           " - \xFA" "AFTER" + std::string(24, '\xFA') + "\n");
}

// Counts the map into runstats and, with the log on, writes its table. A
// tally of the records by catalogue entry, when the caller kept one, saves
// the walk.
void count_and_log(const uint8_t* things, const uint8_t* pre, uint32_t count,
                   const std::array<uint32_t, kFullCatalogueSize + 1>* kept = nullptr) {
  if (fileit()) {
    for (uint32_t i = 0; i < count; ++i) {
      const PartInfo p = find_part_fast(part_at(things, i));
      count_part(p.part, p.group, 1);
      log_line(table_line(i, rec_at(pre, i), rec_at(things, i)));
    }
  } else {
    // Records of one Part count alike: tally by catalogue entry, then count
    // each entry once.
    std::array<uint32_t, kFullCatalogueSize + 1> own{};
    if (kept == nullptr) {
      const int8_t* index = index_table();
      for (uint32_t i = 0; i < count; ++i) ++own[static_cast<size_t>(index_of(index, part_at(things, i)) + 1)];
    }
    const auto& tally = kept != nullptr ? *kept : own;
    runstate.runstats[kStatThings] += tally[0];  // Parts the catalogue lacks: the total only
    const int entries = catalogue_count();
    for (int e = 0; e < entries; ++e) {
      uint32_t n = tally[static_cast<size_t>(e + 1)];
      if (n == 0) continue;
      count_part(catalogue_entry(e).part, catalogue_entry(e).group, n);
    }
  }
}

// The marker of the map in hand on a DOOM II WAD, or nullptr.
const std::array<char, 8>* doom2_marker() {
  if (!runstate.doom2 || runstate.slot >= static_cast<uint32_t>(wad.map_count)) return nullptr;
  return &wad.marker[runstate.slot];
}

void note_changed(bool changed) {
  if (!changed) return;
  if (runstate.changed.size() <= runstate.slot) runstate.changed.resize(size_t{runstate.slot} + 1);
  runstate.changed[runstate.slot] = true;
}

void note_change(const uint8_t* things, const uint8_t* pre, uint32_t size) {
  note_changed(std::memcmp(things, pre, size) != 0);
}

// Fit mode's pass over the map in memory; false when the map's geometry
// cannot be used (the records are then as the other passes left them).
bool fit_pass(const WadEntry& entry, uint8_t* things, const std::vector<uint16_t>& originals, FitTally& tally) {
  int k = static_cast<int>(runstate.slot);
  auto same = [&](int s) {
    const WadEntry& e = wad.things_sec[static_cast<size_t>(s)];
    return e.filepos == entry.filepos && e.size == entry.size;
  };
  if (k >= wad.map_count || !same(k))
    for (k = 0; k < wad.map_count && !same(k); ++k) {
    }
  tally = FitTally{};
  std::string problem = "the map is not in the map table";
  if (k < wad.map_count && fit_scan(k, runstate.seed, things, originals, tally, problem)) {
    runstate.fit_originals += tally.originals;
    log_printf("Fit Scan: %u misfits, %u exchanged, %u took their original Part\n", tally.misfits,
               tally.exchanged, tally.originals);
    return true;
  }
  ++runstate.fit_unfitted_maps;
  if (const std::array<char, 8>* marker = doom2_marker())
    log_printf("%.8s : no Fit Scan: %s\n", marker->data(), problem.c_str());
  else
    log_printf("E%dM%d : no Fit Scan: %s\n", runstate.episode, runstate.mapnum, problem.c_str());
  return false;
}

void next_map() {
  ++runstate.slot;
  if (++runstate.mapnum > 9) {
    runstate.mapnum = 1;
    ++runstate.episode;
  }
}

}  // namespace

std::string map_name(int slot, bool doom2) {
  if (doom2 && slot >= 0 && slot < wad.map_count) {
    const std::array<char, 8>& m = wad.marker[static_cast<size_t>(slot)];
    return std::string(m.data(), strnlen(m.data(), m.size()));
  }
  return "E" + std::to_string(slot / 9 + 1) + "M" + std::to_string(slot % 9 + 1);
}

std::string current_map_name() {
  if (const std::array<char, 8>* m = doom2_marker()) return std::string(m->data(), strnlen(m->data(), m->size()));
  return "E" + std::to_string(runstate.episode) + "M" + std::to_string(runstate.mapnum);
}

bool protected_part(uint16_t part, uint16_t group) {
  if ((group & kProtectedBits) != 0) return true;
  if (!runstate.doom2) return false;
  return (part >= 87 && part <= 89) || part == 72 || index_of(index_table(), part) < 0;
}

const char* bits_string(uint16_t bits) {
  static char buf[9];
  for (int b = 7; b >= 0; --b) buf[7 - b] = (bits >> b) & 1 ? '1' : '0';
  buf[8] = 0;
  return buf;
}

uint16_t original_part(uint32_t i, uint16_t as_read) {
  uint64_t k = uint64_t{runstate.recbase} + i;
  if (cfg.defaultlist == nullptr || k >= cfg.defaultlist_bytes / 2) return as_read;
  return le16(cfg.defaultlist + 2 * k);
}

void count_part(uint16_t part, uint16_t g, uint32_t n) {
  auto& s = runstate.runstats;
  s[kStatThings] += n;
  if (g & (GRP_MONSTER | GRP_BIGMONSTER)) {
    s[kStatMonsters] += n;
    // Each in the order of its counter from kStatFormerHumans.
    static constexpr uint16_t kKinds[10] = {3004, 9, 3001, 3002, 58, 3006, 3005, 3003, 16, 7};
    for (int k = 0; k < 10; ++k)
      if (part == kKinds[k]) {
        s[static_cast<size_t>(kStatFormerHumans + k)] += n;
        break;
      }
  } else if (g & (GRP_ITEM | GRP_DECOR | GRP_PLAYER)) {
    s[kStatItems] += n;
    if (g & GRP_DECOR) s[kStatDecorations] += n;
    if (g & GRP_HEALTH) s[kStatHealth] += n;
    if (g & GRP_AMMO) s[kStatAmmo] += n;
    if (g & GRP_WEAPON) s[kStatWeapons] += n;
    if (g & GRP_ARMOUR) s[kStatArmour] += n;
    if (g & GRP_POWERUP) s[kStatPowerups] += n;
    if (g & GRP_GORE) s[kStatGore] += n;
    if (g & (GRP_MISC | GRP_PLAYER)) s[kStatOther] += n;
  }
}

std::string table_line(uint32_t i, const ThingRec& before, const ThingRec& after) {
  char bits[9];
  std::memcpy(bits, bits_string(before.bits), sizeof bits);
  const PartInfo was = find_part(before.part), now = find_part(after.part);
  char line[160];
  std::snprintf(line, sizeof line, "%3u : %4X %4X %4X %4X - %8s - %30s - %30s\n", i + 1,
                static_cast<unsigned>(static_cast<uint16_t>(before.x)),
                static_cast<unsigned>(static_cast<uint16_t>(before.y)), static_cast<unsigned>(before.rot),
                static_cast<unsigned>(before.part), bits, was.name.data(), now.name.data());
  return line;
}

void show_status(const char* rest) {
  char text[64];
  size_t n = 0;
  auto number = [&](uint32_t v) {
    char d[10];
    int k = 0;
    do {
      d[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (k > 0) text[n++] = d[--k];
  };
  if (const std::array<char, 8>* m = doom2_marker()) {
    for (char c : *m)
      if (c != 0) text[n++] = c;
  } else {
    text[n++] = 'E';
    number(runstate.episode);
    text[n++] = 'M';
    number(runstate.mapnum);
  }
  size_t len = std::strlen(rest);
  if (n + len > sizeof text) return;
  std::memcpy(text + n, rest, len);
  run_view().status(std::string_view(text, n + len));
}

namespace {

MapFormat format_of(const WadEntry& entry) {
  const uint32_t k = runstate.slot;
  if (k >= static_cast<uint32_t>(wad.map_count)) return MapFormat::Doom;
  const WadEntry& e = wad.things_sec[k];
  return e.filepos == entry.filepos && e.size == entry.size ? wad.format[k] : MapFormat::Doom;
}

// A Hexen thing (20 bytes): tid, x, y, z, angle, type, flags (16 bits
// each), special, five arguments.
bool hexen_pinned(const uint8_t* thing) { return le16(thing) != 0 || thing[14] != 0; }

// Counts a Hexen map's things into runstats: all, or those that stay as they are.
void count_hexen(const uint8_t* lump, size_t things, bool pinned_only) {
  const uint16_t* groups = group_table();
  for (size_t i = 0; i < things; ++i) {
    const uint8_t* t = lump + i * kHexenThingSize;
    if (pinned_only && !hexen_pinned(t)) continue;
    const uint16_t type = le16(t + 10);
    count_part(type, group_of(groups, type), 1);
  }
}

}  // namespace

namespace {

// One map's work, handed from pass to pass: its buffers, the allowances the
// passes count down, and the tally of its records that counting reads.
struct MapWork {
  const WadEntry& entry;
  uint32_t count;
  const Options& o;  // cfg.options_edit; the maximum scan counts its maxima down
  MapBuffers b;
  const BossRule* rule = nullptr;
  // MAP07 opens its exit when its Mancubi (67) and Arachnotrons (68) are
  // dead: they stay as a required boss stays.
  bool map07 = false;
  bool fit = false;
  bool balance = false;
  // Balance mode: the records as the run starts from them (the map as read,
  // or as recorded when the run starts from that), its targets.
  std::vector<uint8_t> start;
  // The records from here on took their originals by the factor.
  uint32_t factor_from = 0;
  const uint16_t* groups = group_table();
  // original_part with the list's place and length taken once.
  const uint8_t* list = nullptr;
  uint64_t list_left = 0;
  // The records of each catalogue entry after the passes (slot 0: Parts the
  // catalogue lacks), kept up to date by every change, so that counting needs
  // no walk of its own. A swap moves records and changes no number.
  std::array<uint32_t, kFullCatalogueSize + 1> tally{};
  // Without a before copy, the records whose Part differs from the one read
  // (once the fit pass has left it as it was, only whether it is 0 holds).
  uint32_t differing = 0;
  // Without maxima the maximum scan changes nothing, and the boss and marine
  // check looks at what the walk leaves: it counts there.
  bool check_in_walk = false;
  uint32_t bosses = 0;    // the boss's records the walk left
  bool unfitted = false;  // fit mode could not use the geometry
  // A Hexen map: the lump as read, and the records of its things without a
  // tid or a special (the ones the passes see, in the DOOM form).
  bool hexen = false;
  std::vector<uint8_t> raw;
  std::vector<uint32_t> free_things;
  // A Hexen map started from its saved block: the lump as the WAD held it,
  // which the written one is compared with.
  std::vector<uint8_t> raw_as_read;
  // The entries the default list holds for the map: one per 10 bytes.
  uint32_t list_records;

  MapWork(const WadEntry& e, const Options& opts)
      : entry(e), count(e.size / kThingSize), o(opts), list_records(e.size / kThingSize) {}
  // The bytes of the records the passes work on.
  size_t bytes() const { return hexen ? size_t{count} * kThingSize : entry.size; }

  uint16_t group(uint16_t part) const { return group_of(groups, part); }
  uint16_t original(uint32_t i, uint16_t as_read) const { return i < list_left ? le16(list + 2 * size_t{i}) : as_read; }
  // Gives record i a new Part and keeps the tally and the difference count.
  void replace(uint32_t i, uint16_t part) {
    const int8_t* index = index_table();
    const uint16_t old = part_at(b.things, i);
    --tally[static_cast<size_t>(index_of(index, old) + 1)];
    ++tally[static_cast<size_t>(index_of(index, part) + 1)];
    if (b.parts != nullptr) {
      const uint16_t read = le16(b.parts + 2 * size_t{i});
      differing = differing - (old != read ? 1 : 0) + (part != read ? 1 : 0);
    }
    set_part(b.things, i, part);
  }
};

// A Hexen map's things without a tid or a special, in the DOOM form (x, y,
// angle, type, flags) that the passes read; the lump stays in w.raw.
void read_hexen(MapWork& w, bool whole_before) {
  const WadEntry& e = w.entry;
  w.raw.resize(e.size);
  read_things(e, w.raw.data());
  if (runstate.start == RunState::Start::SavedBlock) {
    w.raw_as_read = w.raw;
    read_recorded(w.raw.data(), w.raw_as_read.data(), e.size, kHexenThingSize);
    runstate.maps_taken_back += w.raw != w.raw_as_read ? 1 : 0;
  }
  const size_t things = e.size / kHexenThingSize;
  w.free_things.clear();
  for (size_t i = 0; i < things; ++i)
    if (!hexen_pinned(w.raw.data() + i * kHexenThingSize)) w.free_things.push_back(static_cast<uint32_t>(i));
  w.count = static_cast<uint32_t>(w.free_things.size());
  const size_t size = w.bytes();
  w.b.things = g_things.take(size, "_trecbuf");
  if (whole_before)
    w.b.pre = g_pre.take(size, "_prebuf");
  else
    w.b.parts = g_parts.take(2 * size_t{w.count}, "_partsbuf");
  static constexpr size_t kFrom[5] = {2, 4, 8, 10, 12};  // x, y, angle, type, flags
  for (uint32_t j = 0; j < w.count; ++j)
    for (size_t f = 0; f < 5; ++f)
      std::memcpy(w.b.things + size_t{j} * kThingSize + 2 * f,
                  w.raw.data() + size_t{w.free_things[j]} * kHexenThingSize + kFrom[f], 2);
  if (whole_before) std::memcpy(w.b.pre, w.b.things, size);
}

// Reads the map and takes what every pass needs of the options and the map.
void begin_map(MapWork& w) {
  const Options& o = w.o;
  // The swap moves whole records: it compares and counts against the whole
  // before copy. So does a map started from as recorded: the before copy is
  // the WAD's. Fit mode changes only Parts, which it keeps count of.
  w.fit = option_on(o, kFitMode);
  // Balance mode takes its targets from the map the run starts from.
  w.balance = option_on(o, kBalanceMode);
  const bool whole_before =
      fileit() || swap_requested(o) || w.balance || runstate.start != RunState::Start::AsItIs;
  w.hexen = format_of(w.entry) == MapFormat::Hexen;
  if (w.hexen) {
    read_hexen(w, whole_before);
  } else {
    read_lump(w.entry, w.b, whole_before);
    if (runstate.start == RunState::Start::SavedBlock) {
      read_recorded(w.b.things, w.b.pre, w.entry.size, kThingSize);
      runstate.maps_taken_back += std::memcmp(w.b.things, w.b.pre, w.entry.size) != 0 ? 1 : 0;
    }
  }
  if (fileit()) log_map_header(w.entry, w.count, "");
  if (w.hexen)
    log_printf("Hexen-format map: %u of %u things have a tid or a special and stay as they are\n",
               static_cast<unsigned>(w.raw.size() / kHexenThingSize - w.count),
               static_cast<unsigned>(w.raw.size() / kHexenThingSize));
  w.rule = boss_rule(runstate.episode, runstate.mapnum);
  const std::array<char, 8>* marker = doom2_marker();
  w.map07 = marker != nullptr && std::memcmp(marker->data(), "MAP07\0\0\0", 8) == 0;
  // The list holds no Hexen types (its entries are 10-byte records'): a
  // Hexen thing's original is its type as read.
  w.list = w.hexen ? nullptr : cfg.defaultlist;
  w.list_left = w.list == nullptr || cfg.defaultlist_bytes / 2 <= runstate.recbase
                    ? 0
                    : cfg.defaultlist_bytes / 2 - runstate.recbase;
  if (w.list != nullptr) w.list += 2 * size_t{runstate.recbase};
  w.check_in_walk = o.maximum_bits == 0;
  // A TINY file recorded the Parts only: the records keep their places.
  if (runstate.start == RunState::Start::DefaultList && !w.hexen) {
    for (uint32_t i = 0; i < w.count; ++i) set_part(w.b.things, i, w.original(i, part_at(w.b.things, i)));
    runstate.maps_taken_back += std::memcmp(w.b.things, w.b.pre, w.entry.size) != 0 ? 1 : 0;
  }
  if (w.balance) w.start.assign(w.b.things, w.b.things + w.bytes());
}

// The complete randomization, the retain scan and the randomization factor
// in one walk: each decides a record by that record alone, and only the
// first draws, one number for each record it changes, in record order; so
// the walk draws the same numbers for the same records as three would.
void randomize_walk(MapWork& w) {
  const Options& o = w.o;
  const uint32_t count = w.count;
  // The retain rules as one set of group bits; protected Parts always stay.
  const uint16_t kept_groups = static_cast<uint16_t>(kProtectedBits | groups_on(o, kRetainBits));
  const bool promote = option_on(o, kMonsterPromotion);
  const uint16_t boss = w.rule != nullptr ? w.rule->boss : 0;
  // The factor gives the last records their originals back.
  uint32_t factor_from = count;
  if (option_on(o, kFactorInForce)) {
    uint32_t n = count;
    if (o.factor < 100) {
      int64_t share = int64_t{count} * o.factor / 100;
      n = share < 1 ? 1 : static_cast<uint32_t>(share);
    }
    if (n > count) n = count;  // a map without records has nothing to give back
    factor_from = count - n;
  }
  // pick_part(0, 0) inline: one number, an entry of the list; an empty
  // list gives 0 and draws nothing.
  const uint32_t n = ranlst_count();
  static const RanEntry kNothing{};
  // What the walk reads, once for the map. This map's own kept Parts:
  // 0x10000 stands for none.
  struct In {
    uint32_t count, n, factor_from, boss_kept, map07_a, map07_b;
    bool promote;
    const RanEntry* from;
    KeepTable keeps;
    const uint8_t* info;
    uint8_t* things;
    uint8_t* parts_read;
    const uint8_t* list;
    uint64_t list_left;
  };
  const In in{count,
              n,
              factor_from,
              boss != 0 ? boss : 0x10000u,
              w.map07 ? 67u : 0x10000u,
              w.map07 ? 68u : 0x10000u,
              promote,
              n != 0 ? ranlst.data() : &kNothing,
              keep_table(kept_groups, promote, runstate.doom2),
              part_info_table(runstate.doom2),
              w.b.things,
              w.b.parts,
              w.list,
              w.list_left};
  // What it counts. Four tallies taken in turn, so that records of one
  // Part in a row do not wait on one counter: lanes[4 * slot + i % 4].
  struct Out {
    std::array<uint32_t, 4 * (kFullCatalogueSize + 1)> lanes{};
    uint32_t differing = 0, bosses = 0;
  };
  Out out;
  RngBlock rng;
  // Written once for each combination of what this map needs, so that the
  // walk of an ordinary map tests nothing it does not use. It works on
  // copies of its own: its stores into the records are bytes, which could
  // otherwise be taken to change what it reads through a capture, read
  // again for every record; its counts apart from the tallies stay in
  // registers.
  auto walk = [&]<bool kSpecial, bool kFactor, bool kCheck>() {
    const In v = in;
    std::array<uint32_t, 4 * (kFullCatalogueSize + 1)> lanes{};
    uint32_t differing = 0, bosses = 0;
    RngBlock g = rng;
    auto info_of = [&v](uint16_t part) { return v.info[part]; };
    for (uint32_t i = 0; i < v.count; ++i) {
      uint8_t* rec = v.things + size_t{i} * kThingSize;
      const uint16_t as_read = le16(rec + 6);
      const bool prot = (info_of(as_read) & 0x80) != 0;
      const uint16_t r = g.next_if(!prot && v.n != 0);
      const uint16_t drawn = v.from[(v.n * r) / 32768u].part;
      const uint16_t orig = i < v.list_left ? le16(v.list + 2 * size_t{i}) : as_read;
      // A retained record is the record as read with its original (or
      // promoted) Part: its other fields are still as read here.
      uint16_t keep = v.keeps[orig];
      if (kSpecial && (orig == v.boss_kept || orig == v.map07_a || orig == v.map07_b))
        keep = v.promote ? promoted(orig) : orig;
      uint16_t part = keep != kNotKept ? keep : prot ? as_read : drawn;
      uint8_t part_info = info_of(part);
      if (kFactor && i >= v.factor_from && !(part_info & 0x80)) {
        part = orig;
        part_info = info_of(part);
      }
      put_le16(rec + 6, part);
      if (v.parts_read != nullptr) {
        put_le16(v.parts_read + 2 * size_t{i}, as_read);
        differing += part != as_read ? 1 : 0;
      }
      ++lanes[4 * size_t{part_info & 0x7Fu} + (i & 3)];
      if (kCheck && kSpecial && part == v.boss_kept) ++bosses;
    }
    rng = g;
    out.lanes = lanes;
    out.differing = differing;
    out.bosses = bosses;
  };
  const bool special = w.rule != nullptr || w.map07, factor = factor_from < count;
  const int which = (special ? 4 : 0) | (factor ? 2 : 0) | (w.check_in_walk ? 1 : 0);
  switch (which) {
    case 0: walk.template operator()<false, false, false>(); break;
    case 1: walk.template operator()<false, false, true>(); break;
    case 2: walk.template operator()<false, true, false>(); break;
    case 3: walk.template operator()<false, true, true>(); break;
    case 4: walk.template operator()<true, false, false>(); break;
    case 5: walk.template operator()<true, false, true>(); break;
    case 6: walk.template operator()<true, true, false>(); break;
    default: walk.template operator()<true, true, true>(); break;
  }
  rng.done();
  for (size_t e = 0; e < w.tally.size(); ++e)
    w.tally[e] = out.lanes[4 * e] + out.lanes[4 * e + 1] + out.lanes[4 * e + 2] + out.lanes[4 * e + 3];
  w.differing = out.differing;
  w.bosses = out.bosses;
  w.factor_from = factor_from;
}

// Past a category's maximum, a record of it takes a Part drawn outside it.
void maximum_scan(MapWork& w) {
  if (w.o.maximum_bits == 0) return;
  for (uint32_t i = 0; i < w.count; ++i) {
    const uint16_t part = part_at(w.b.things, i);
    // MAP07's Mancubi and Arachnotrons are bosses there, kept whatever the
    // maximum of bosses: its exit opens when they are dead.
    if (w.map07 && (part == 67 || part == 68) && w.original(i, part) == part) continue;
    uint16_t g = w.group(part);
    // The first category of the record's groups decides, in the table's order.
    for (size_t k = 0; k < std::size(kMaximumBits); ++k) {
      const OptionBit& m = kMaximumBits[k];
      if (!(g & m.groups) || !option_on(w.o, m)) continue;
      uint8_t& left = cfg.options_edit.maximum[k];
      if (left >= 1)
        --left;
      else
        w.replace(i, pick_part(1, m.groups));
      break;
    }
  }
}

// A boss map short of its boss gets it over records a draw reaches. Every
// player start stays, a second start of a player too: no draw gives one, so
// the map's maker put it there (the engines start the player at the last
// one and use the others as dolls that the map's machinery moves).
void boss_and_marine_check(MapWork& w) {
  const BossRule* rule = w.rule;
  int deficit = rule != nullptr ? rule->need : 0;
  if (deficit <= 0) return;
  if (w.check_in_walk) {
    deficit = w.bosses >= static_cast<uint32_t>(deficit) ? 0 : deficit - static_cast<int>(w.bosses);
  } else {
    for (uint32_t i = 0; i < w.count && deficit > 0; ++i)
      if (part_at(w.b.things, i) == rule->boss) --deficit;
  }
  if (deficit <= 0) return;
  // The records a draw can reach and the top-up may overwrite, counted once
  // and kept as bosses are placed, so a map with nothing left to overwrite
  // draws no more.
  auto open = [&](uint32_t i) {
    uint16_t part = part_at(w.b.things, i);
    return overwritable(*rule, part, w.group(part));
  };
  uint32_t open_left = drawable_count(w.count, open);
  while (deficit > 0 && open_left > 0) {
    uint32_t r = draw_index(w.count);
    if (!open(r)) continue;
    w.replace(r, rule->boss);
    if (!open(r)) --open_left;
    --deficit;
  }
}

// Requested keys, player starts and deathmatch starts trade whole records
// with teleporter destinations drawn from the map.
void requested_items_swap(MapWork& w) {
  const uint16_t requested_groups = groups_on(w.o, kRequestBits);
  if (requested_groups == 0) return;
  if (w.hexen) {
    // A swap moves more than the type field.
    log_line("Hexen-format map: no requested-items swap\n");
    return;
  }
  const uint32_t count = w.count;
  uint8_t* const things = w.b.things;
  // A requested record needs a teleporter destination that a draw can
  // reach; without one it stays. The number of those is kept as records
  // move (past 32768 records a swap can carry the destination out of
  // reach), so no request looks through the map again.
  auto teleport = [&](uint32_t i) { return (w.group(part_at(things, i)) & GRP_TELEPORT) != 0; };
  auto partner_at = [&](uint32_t i) { return teleport(i) && reachable(count, i) ? 1u : 0u; };
  uint32_t partners = drawable_count(count, teleport);
  for (uint32_t i = 0; i < count && partners > 0; ++i) {
    if (!(w.group(part_at(things, i)) & requested_groups)) continue;
    uint32_t r;
    do {
      r = draw_index(count);
    } while (!teleport(r));
    if (r == i) continue;
    uint32_t before = partner_at(i) + partner_at(r);
    uint8_t* a = things + size_t{i} * kThingSize;
    uint8_t* d = things + size_t{r} * kThingSize;
    uint8_t keep[kThingSize];
    std::memcpy(keep, a, kThingSize);
    std::memcpy(a, d, kThingSize);
    std::memcpy(d, keep, kThingSize);
    partners = partners - before + partner_at(i) + partner_at(r);
  }
}

// Balance mode: the records the walk drew (never a protected, retained or
// factor-restored one, nor a boss rule's) are drawn again until the map's
// totals are near those of the map it started from.
void balance_pass(MapWork& w) {
  const uint16_t kept_groups = static_cast<uint16_t>(kProtectedBits | groups_on(w.o, kRetainBits));
  const KeepTable keeps = keep_table(kept_groups, option_on(w.o, kMonsterPromotion), runstate.doom2);
  const uint8_t* info = part_info_table(runstate.doom2);
  std::vector<uint32_t> free;
  const uint32_t drawn = w.factor_from < w.count ? w.factor_from : w.count;
  free.reserve(drawn);
  for (uint32_t i = 0; i < drawn; ++i) {
    const uint16_t as_read = part_at(w.start.data(), i);
    if (info[as_read] & 0x80) continue;
    const uint16_t orig = w.original(i, as_read);
    if (keeps[orig] != kNotKept) continue;
    // A boss map's own boss and MAP07's stay; the bosses the map needs are
    // left it by the pass.
    if (w.rule != nullptr && orig == w.rule->boss) continue;
    if (w.map07 && (orig == 67 || orig == 68)) continue;
    free.push_back(i);
  }
  BalanceLimits maxima;
  for (size_t k = 0; k < std::size(kMaximumBits); ++k) {
    maxima.on[k] = option_on(w.o, kMaximumBits[k]);
    maxima.left[k] = w.o.maximum[k];
  }
  if (w.rule != nullptr) {
    maxima.boss = w.rule->boss;
    maxima.need = w.rule->need;
  }
  MapBalance m = balance_records(w.b.things, w.start.data(), w.count, free,
                                 balance_seed(runstate.seed, static_cast<int>(runstate.slot)), runstate.doom2, maxima);
  m.map = current_map_name();
  if (fileit()) log_line(balance_line(m) + "\n");
  runstate.balance.push_back(std::move(m));
  uint32_t met = 0;
  for (const MapBalance& b : runstate.balance) met += b.met() ? 1 : 0;
  run_view().balanced(runstate.balance.back(), static_cast<uint32_t>(runstate.balance.size()), met);
}

// Fit mode: things that cannot stand where they are trade Parts or take
// their originals back.
void fit_scan_pass(MapWork& w) {
  // Kept from map to map, so that a run of like maps fills it without
  // clearing fresh room first.
  static std::vector<uint16_t> originals;
  const uint32_t count = w.count;
  originals.resize(count);
  uint16_t* out = originals.data();
  const uint32_t listed = w.list_left < count ? static_cast<uint32_t>(w.list_left) : count;
  auto copy_le16 = [out](uint32_t from, uint32_t to, const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
      if (to > from) std::memcpy(out + from, p + 2 * size_t{from}, 2 * size_t{to - from});
    } else {
      for (uint32_t i = from; i < to; ++i) out[i] = le16(p + 2 * size_t{i});
    }
  };
  copy_le16(0, listed, w.list);
  if (w.b.parts != nullptr)
    copy_le16(listed, count, w.b.parts);
  else
    for (uint32_t i = listed; i < count; ++i) out[i] = part_at(w.b.pre, i);
  FitTally t;
  w.unfitted = !fit_pass(w.entry, w.b.things, originals, t);
  // Balance mode counts the map anew anyway.
  if (w.unfitted || w.balance) return;
  // An exchange moves two Parts and leaves the tally as it was; only a Part
  // given back changes it. Each record the pass changed takes at most one
  // from the records that differ from the map as read: past that many the
  // map has changed whatever the pass did.
  const uint64_t touched = 2 * uint64_t{t.exchanged} + t.originals;
  if (t.originals == 0 && (w.b.parts == nullptr || w.differing > touched)) return;
  w.tally.fill(0);
  w.differing = 0;
  const uint8_t* info = part_info_table(runstate.doom2);
  const uint8_t* read = w.b.parts;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t part = part_at(w.b.things, i);
    ++w.tally[info[part] & 0x7Fu];
    if (read != nullptr) w.differing += part != le16(read + 2 * size_t{i}) ? 1 : 0;
  }
}

// Counts the map into runstats, notes whether it changed and writes it back.
void count_and_write(MapWork& w) {
  // The balance pass changes Parts past the tally: those maps are counted
  // anew.
  count_and_log(w.b.things, w.b.pre, w.count, w.balance ? nullptr : &w.tally);
  // A Hexen map started from its saved block is compared whole at its write.
  if (w.raw_as_read.empty()) {
    if (w.b.pre != nullptr)
      note_change(w.b.things, w.b.pre, static_cast<uint32_t>(w.bytes()));
    else
      note_changed(w.differing != 0);
  }
  if (!w.hexen) {
    write_lump(w.entry, w.b.things, Before::ClearScreen);
    return;
  }
  // The passes' types go back into their things; nothing else changes.
  for (uint32_t j = 0; j < w.count; ++j)
    std::memcpy(w.raw.data() + size_t{w.free_things[j]} * kHexenThingSize + 10, w.b.things + size_t{j} * kThingSize + 6, 2);
  if (!w.raw_as_read.empty()) note_changed(w.raw != w.raw_as_read);
  count_hexen(w.raw.data(), w.raw.size() / kHexenThingSize, true);
  write_lump(w.entry, w.raw.data(), Before::ClearScreen);
}

}  // namespace

const char* map_left_alone(int k, bool restoring, RestoreMode mode, std::string& note) {
  if (k < 0 || k >= wad.map_count) return nullptr;
  const std::string name = map_name(k, runstate.doom2);
  const uint32_t size = wad.things_sec[static_cast<size_t>(k)].size;
  switch (wad.format[static_cast<size_t>(k)]) {
    case MapFormat::Doom: return nullptr;
    case MapFormat::Udmf:
      note = name + ": UDMF map, left as it is";
      return ": UDMF map, left as it is";
    case MapFormat::Hexen:
      if (size % kHexenThingSize != 0) {
        note = name + ": Hexen-format map whose THINGS lump (" + std::to_string(size) +
               " bytes) holds no whole number of 20-byte things, left as it is";
        return ": Hexen THINGS damaged, left";
      }
      if (restoring && mode != RestoreMode::SavedBlock) {
        note = name + ": Hexen-format map, which a TINY file holds no types of, left as it is";
        return ": Hexen map, not in TINY, left";
      }
      return nullptr;
  }
  return nullptr;
}

void add_note(const std::string& note) {
  log_line(note + "\n");
  runstate.notes.push_back(note);
}

void leave_map(const WadEntry& entry, const char* status, const std::string& note) {
  std::string rest = status;
  if (rest.size() < 32) rest.resize(32, ' ');
  show_status(rest.c_str());
  add_note(note);
  runstate.recbase += entry.size / kThingSize;
  next_map();
}

void mixlot(const WadEntry& entry) {
  // The maximum scan counts the maxima down in place; they come back after.
  const Options saved = cfg.options_edit;
  MapWork w(entry, cfg.options_edit);
  begin_map(w);

  show_status(" : Complete MIXLOT.             ");
  show_status(" : Retain Scan.                 ");
  show_status(" : Checking Randomization Factor");
  randomize_walk(w);
  show_status(" : Maximum Scan.                ");
  maximum_scan(w);
  show_status(" : Boss & Marine Check.         ");
  boss_and_marine_check(w);
  show_status(" : MIXLOT requested Items Scan. ");
  requested_items_swap(w);
  if (w.balance) {
    show_status(" : Balance Scan.                ");
    balance_pass(w);
  }
  if (w.fit) {
    show_status(" : Fit Scan.                    ");
    fit_scan_pass(w);
  }
  show_status(" : Counting and Writing.        ");
  count_and_write(w);
  // Stays on the status line until the next map begins.
  if (w.unfitted) show_status(w.hexen ? " : No Fit Scan, Hexen-format map" : " : No Fit Scan, geometry damaged");

  next_map();
  cfg.options_edit = saved;
  runstate.recbase += w.list_records;
  w.b.release();
}

void restore_map(const WadEntry& entry, const StsEntry& sts, RestoreMode mode) {
  const uint32_t count = entry.size / kThingSize;
  MapBuffers b;
  read_lump(entry, b);
  if (fileit()) log_map_header(entry, count, " - RESTORE");

  show_status(" : Restoring Original Items.    ");
  if (mode == RestoreMode::SavedBlock) {
    // Never more than the lump holds. What the file does not hold (a shorter
    // block, a file cut short) keeps the lump's bytes: zeros would lose the
    // places of those things for good. A cut block gives whole records only.
    size_t want = sts.recsize < entry.size ? sts.recsize : entry.size;
    long got = pc::f_read(runstate.config_handle, b.things, want);
    if (got < 0) fatal_lines(Before::ClearScreen, "Error: reading from MXL file.\r\n", pc::last_error(), "\r\n");
    size_t taken = static_cast<size_t>(got);
    if (taken < want) taken -= taken % kThingSize;
    std::memcpy(b.things + taken, b.pre + taken, entry.size - taken);
  } else if (mode == RestoreMode::DefaultList && format_of(entry) != MapFormat::Hexen) {
    for (uint32_t i = 0; i < count; ++i) set_part(b.things, i, original_part(i, part_at(b.things, i)));
  }

  show_status(" : Counting and Writing.        ");
  if (format_of(entry) == MapFormat::Hexen)
    count_hexen(b.things, entry.size / kHexenThingSize, false);
  else
    count_and_log(b.things, b.pre, count);
  note_change(b.things, b.pre, entry.size);
  write_lump(entry, b.things, Before::Nothing);

  runstate.recbase += count;
  next_map();
  b.release();
}

}  // namespace mix
