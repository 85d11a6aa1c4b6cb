// mxl check: the things of a WAD that cannot stand where they are placed.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/balance.h"
#include "engine/catalogue.h"
#include "engine/fit.h"
#include "engine/fitscan.h"
#include "mxl_run.h"
#include "platform/files.h"
#include "verbs.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mxl {

const char kCheckHelp[] =
    "Usage: mxl check [--wad PATH] [--map NAME] [--original PATH]\n"
    "       mxl check --balance [--wad PATH] [--map NAME]\n"
    "\n"
    "Reports the monsters and solid things of a WAD that cannot stand where\n"
    "they are placed: their box crosses a wall or a line that blocks them, or\n"
    "the room between floor and ceiling there is lower than they are tall.\n"
    "Things touching each other are not looked at. Every map is reported with\n"
    "its count and a total; the things themselves are listed for one map.\n"
    "\n"
    "  --wad PATH        the WAD (default DOOM.WAD, any case); only read\n"
    "  --map NAME        only this map (E1M1, MAP07, or its place: 3)\n"
    "  --original PATH   only the things whose part differs from the same\n"
    "                    thing of this WAD (the one a run started from)\n"
    "  --balance         instead, the four totals balance mode keeps of every\n"
    "                    map, per skill (flag bits 1, 2 and 4: easy, medium,\n"
    "                    hard): monsters (their hit points), health and armour\n"
    "                    (the points their items give) and ammunition (the\n"
    "                    damage it can deal), to compare two WADs\n";

namespace {

std::string name_text(const std::array<char, 8>& n) {
  std::string s;
  for (char c : n) {
    if (c == 0) break;
    s += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  }
  return s;
}

// What the map is called: its marker, or its place counted as a run counts.
std::string map_name(int k) {
  std::string m = name_text(mix::wad.marker[static_cast<size_t>(k)]);
  if (!m.empty()) return m;
  return "E" + std::to_string(k / 9 + 1) + "M" + std::to_string(k % 9 + 1);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string part_name(uint16_t part) {
  int i = mix::catalogue_index(part);
  if (i < 0) return "thing type " + std::to_string(part);
  return cp437_to_utf8(mix::catalogue_entry(i).name.data()) + " (" + std::to_string(part) + ")";
}

// The Part of every record of every map of a WAD, and the maps' names.
std::string read_parts(const std::string& path, std::vector<std::vector<uint16_t>>& parts,
                       std::vector<std::string>& names) {
  if (!pc::f_exists(path)) return "cannot open '" + path + "'";
  mix::open_wad(path, mix::WadAccess::ReadOnly);
  mix::find_sections();
  parts.assign(static_cast<size_t>(mix::wad.map_count), {});
  names.clear();
  for (int k = 0; k < mix::wad.map_count; ++k) names.push_back(map_name(k));
  // One buffer for every map's lump; only the Parts are kept.
  std::vector<uint8_t> lump;
  for (int k = 0; k < mix::wad.map_count; ++k) {
    const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(k)];
    if (lump.size() < e.size) lump.resize(e.size);
    if (!pc::f_read_exact(mix::wad.handle, lump.data(), e.size, e.filepos)) {
      mix::close_wad();
      return "cannot read '" + path + "'";
    }
    std::vector<uint16_t>& p = parts[static_cast<size_t>(k)];
    p.resize(e.size / mix::kThingSize);
    for (uint32_t i = 0; i < p.size(); ++i) p[i] = mix::part_at(lump.data(), i);
  }
  mix::close_wad();
  return "";
}

// The map's things as 10-byte records (a Hexen map's type and flags put
// where a DOOM record has them); false when the lump cannot be read.
bool things_as_records(int k, std::vector<uint8_t>& recs) {
  const mix::WadEntry& e = mix::wad.things_sec[static_cast<size_t>(k)];
  const size_t size = mix::thing_size_of(k);
  std::vector<uint8_t> lump(e.size);
  if (e.size > 0 && pc::f_read_at(mix::wad.handle, lump.data(), e.size, e.filepos) != static_cast<long>(e.size))
    return false;
  recs.clear();
  if (size == mix::kThingSize) {
    recs = std::move(lump);
    recs.resize(recs.size() - recs.size() % mix::kThingSize);
    return true;
  }
  for (size_t at = 0; size != 0 && at + size <= lump.size(); at += size) {
    uint8_t rec[mix::kThingSize] = {};
    std::copy(lump.begin() + static_cast<long>(at) + 10, lump.begin() + static_cast<long>(at) + 14, rec + 6);
    recs.insert(recs.end(), rec, rec + mix::kThingSize);
  }
  return true;
}

// One map's answer: its counts, or why it cannot be checked.
struct MapCheck {
  bool checked = false;
  std::string problem;
  uint32_t records = 0;
  size_t misfits = 0;
  std::exception_ptr failure;  // thrown while checking, given on in map order
};

// The threads that check the maps: one per core, at most 8, none beyond
// the maps. MIXLOT_CHECK_THREADS sets the number (1 to 8) for the tests.
unsigned check_threads(int map_count) {
  unsigned n = std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u);
  if (const char* v = std::getenv("MIXLOT_CHECK_THREADS"); v != nullptr && *v != 0) {
    char* end = nullptr;
    const long want = std::strtol(v, &end, 10);
    if (*end == 0 && want >= 1 && want <= 8) n = static_cast<unsigned>(want);
  }
  return std::min(n, static_cast<unsigned>(std::max(map_count, 1)));
}

// Every map checked on threads threads (this one among them), each taking
// the next map in turn, so that a thread whose maps share geometry keeps
// its fit map. Only counts are kept, so memory does not grow with the maps.
template <class From>
std::vector<MapCheck> check_maps(unsigned threads, From from_of) {
  std::vector<MapCheck> checks(static_cast<size_t>(mix::wad.map_count));
  std::atomic<int> next{0};
  auto work = [&] {
    std::vector<mix::MisfitThing> misfits;
    for (int k; (k = next.fetch_add(1, std::memory_order_relaxed)) < mix::wad.map_count;) {
      MapCheck& c = checks[static_cast<size_t>(k)];
      try {
        c.checked = mix::map_misfits(k, misfits, c.problem, c.records, from_of(k));
        c.misfits = misfits.size();
      } catch (...) {
        c.failure = std::current_exception();
      }
    }
  };
  if (threads > 1) {
    // One heap grown in large steps and never given back: each thread's
    // own heap, grown and trimmed page by page, cost more in the kernel
    // (its locks, every core's page tables flushed) than the maps took.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  }
  {
    std::vector<std::jthread> others;
    for (unsigned t = 1; t < threads; ++t) others.emplace_back(work);
    work();
  }
  return checks;
}

// mxl check --balance: the totals of every map (or one), per skill.
int check_balance(const char* verb, int only) {
  const bool doom2 = mix::doom2_wad();
  std::printf("%-8s %-7s %10s %8s %8s %11s\n", "map", "skill", "monsters", "health", "armour", "ammunition");
  std::vector<uint8_t> recs;
  for (int k = 0; k < mix::wad.map_count; ++k) {
    if (only >= 0 && k != only) continue;
    if (mix::wad.format[static_cast<size_t>(k)] == mix::MapFormat::Udmf) {
      std::printf("%-8s UDMF map, not counted\n", map_name(k).c_str());
      continue;
    }
    if (!things_as_records(k, recs)) {
      mix::close_wad();
      return failure(verb, "cannot read the things of " + map_name(k));
    }
    const mix::SkillTotals t = mix::map_totals(recs.data(), static_cast<uint32_t>(recs.size() / mix::kThingSize), doom2);
    for (int g = 0; g < mix::kSkillGroups; ++g) {
      const auto& v = t[static_cast<size_t>(g)];
      std::printf("%-8s %-7s %10llu %8llu %8llu %11llu\n", g == 0 ? map_name(k).c_str() : "", mix::skill_name(g),
                  static_cast<unsigned long long>(v[0]), static_cast<unsigned long long>(v[1]),
                  static_cast<unsigned long long>(v[2]), static_cast<unsigned long long>(v[3]));
    }
  }
  mix::close_wad();
  return kDone;
}

}  // namespace

int run_check(int argc, char** argv) {
  const char* verb = "check";
  std::string wad_path, map, original;
  bool balance = false;
  if (int r = parse_options(verb, argc, argv,
                            {{"--wad", "value", &wad_path},
                             {"--map", "name", &map},
                             {"--original", "path", &original},
                             {"--balance", nullptr, nullptr, nullptr, &balance}});
      r != kDone)
    return r;
  if (balance && !original.empty()) return usage_error(verb, "--balance and --original exclude each other");
  if (wad_path.empty()) wad_path = pc::find_name_any_case("DOOM.WAD");
  std::vector<std::vector<uint16_t>> before;
  std::vector<std::string> before_names;
  if (!original.empty()) {
    std::string problem = read_parts(original, before, before_names);
    if (!problem.empty()) return failure(verb, problem);
  }
  if (!pc::f_exists(wad_path)) return failure(verb, "cannot open '" + wad_path + "'");
  mix::open_wad(wad_path, mix::WadAccess::ReadOnly);
  // The things as a finished run left them: a run killed half way is undone
  // first, and a run that writes now refuses the check.
  std::string note;
  std::string busy = mix::lock_for_reading(mix::wad.handle, wad_path, mix::kWorkCheck, note);
  if (!note.empty()) std::fprintf(stderr, "mxl check: warning: %s\n", note.c_str());
  if (!busy.empty()) return failure(verb, busy);
  mix::find_sections();
  // Each map against the original's map of its name (a patch WAD holds
  // only some of the maps); maps without names by their place.
  std::vector<int> from_map(static_cast<size_t>(mix::wad.map_count), -1);
  if (!original.empty()) {
    for (int k = 0; k < mix::wad.map_count; ++k) {
      for (size_t o = 0; o < before_names.size() && from_map[static_cast<size_t>(k)] < 0; ++o)
        if (same_name(before_names[o], map_name(k))) from_map[static_cast<size_t>(k)] = static_cast<int>(o);
      if (from_map[static_cast<size_t>(k)] < 0)
        return failure(verb, "'" + original + "' has no map " + map_name(k) + " of '" + wad_path + "'");
    }
  }

  int only = -1;
  if (!map.empty()) {
    unsigned place = 0;
    for (int k = 0; k < mix::wad.map_count && only < 0; ++k)
      if (same_name(map, map_name(k))) only = k;
    if (only < 0 && parse_number(map, 9999, place) && place >= 1 && static_cast<int>(place) <= mix::wad.map_count)
      only = static_cast<int>(place) - 1;
    if (only < 0) return failure(verb, "'" + wad_path + "' has no map " + map);
  }
  if (balance) return check_balance(verb, only);

  uint64_t total = 0, bad = 0;
  int maps = 0, unusable = 0;
  auto from_of = [&](int k) {
    return original.empty() ? nullptr : &before[static_cast<size_t>(from_map[static_cast<size_t>(k)])];
  };
  auto print_map = [&](int k, const MapCheck& c) {
    if (!c.checked) {
      std::printf("%-8s cannot be checked: %s\n", map_name(k).c_str(), c.problem.c_str());
      ++unusable;
      return;
    }
    ++maps;
    total += c.records;
    bad += c.misfits;
    std::printf("%-8s %4zu of %5u things do not fit\n", map_name(k).c_str(), c.misfits, c.records);
  };
  if (only >= 0) {
    std::vector<mix::MisfitThing> misfits;
    MapCheck c;
    c.checked = mix::map_misfits(only, misfits, c.problem, c.records, from_of(only));
    c.misfits = misfits.size();
    print_map(only, c);
    if (c.checked)
      for (const mix::MisfitThing& m : misfits)
        std::printf("  #%-5u %s at (%d, %d) %s\n", m.index + 1, part_name(m.rec.part).c_str(), m.rec.x, m.rec.y,
                    mix::misfit_text(static_cast<mix::Misfit>(m.why)));
  } else {
    const std::vector<MapCheck> checks = check_maps(check_threads(mix::wad.map_count), from_of);
    for (int k = 0; k < mix::wad.map_count; ++k) {
      const MapCheck& c = checks[static_cast<size_t>(k)];
      if (c.failure) std::rethrow_exception(c.failure);
      print_map(k, c);
    }
  }
  std::printf("In all:  %4llu of %5llu things in %d maps do not fit%s", static_cast<unsigned long long>(bad),
              static_cast<unsigned long long>(total), maps, original.empty() ? "" : " (of those changed)");
  if (unusable > 0) std::printf("; %d maps cannot be checked", unusable);
  std::printf(".\n");
  mix::close_wad();
  return kDone;
}

}  // namespace mxl
