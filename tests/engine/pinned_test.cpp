// Whole runs pinned to the bytes they gave when they were first recorded:
// the WAD, the counters, the run screen, the generator's state and the debug
// log. Every input is built here from a recipe, so a change that moves a
// single draw shows as a different hash.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "engine/option_bits.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "platform/headless.h"
#include "shell/log.h"
#include "shell/nav.h"
#include "shell/random.h"

namespace engtest {
namespace {

// 64-bit FNV-1a.
struct Fnv {
  uint64_t h = 0xCBF29CE484222325ull;
  void add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  }
  void add(const std::string& s) { add(s.data(), s.size()); }
  void add(uint32_t v) { add(&v, sizeof v); }
};

// The recipe's own generator, apart from the engine's.
struct Recipe {
  uint32_t s;
  uint32_t next() {
    s = s * 1103515245u + 12345u;
    return s >> 8;
  }
};

// Parts a map may hold: monsters, bosses, items, decorations, a few the
// catalogue lacks; the protected ones only where asked.
const std::vector<uint16_t> kPlain = {3004, 9,    3001, 3002, 58,   3006, 3005, 3003, 16,   7,    2007, 2008,
                                      2010, 2011, 2012, 2014, 2015, 2018, 2019, 2035, 2001, 2002, 2003, 2004,
                                      2005, 2006, 2022, 2023, 2024, 2025, 2026, 2013, 10,   12,   15,   24,
                                      27,   28,   34,   35,   41,   42,   43,   44,   48,   0,    9999};
const std::vector<uint16_t> kProtected = {1, 2, 3, 4, 11, 14, 5, 6, 13, 38, 39, 40};

// A map of n records; one in `every` is protected (0: none).
std::vector<mix::ThingRec> recipe_map(uint32_t seed, uint32_t n, uint32_t every) {
  Recipe r{seed};
  std::vector<mix::ThingRec> out(n);
  for (mix::ThingRec& t : out) {
    t.x = static_cast<int16_t>(r.next());
    t.y = static_cast<int16_t>(r.next());
    t.rot = static_cast<uint16_t>(r.next() % 8 * 45);
    t.bits = static_cast<uint16_t>(r.next() % 32);
    bool prot = every != 0 && r.next() % every == 0;
    const auto& pool = prot ? kProtected : kPlain;
    t.part = pool[r.next() % pool.size()];
  }
  return out;
}

std::string hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

enum class Opts { Start, Busy, Swap };

class PinnedTest : public EngineTest {
 protected:
  void set_options(Opts k) {
    mix::set_option_defaults();
    mix::Options& o = mix::cfg.options_edit;
    if (k == Opts::Busy) {
      o.retain_bits = 0x02 | 0x10;
      o.special_bits = 0x1F;
      o.factor = 40;
      o.maximum_bits = 0x01 | 0x04 | 0x08;
      o.maximum = {5, 0, 1, 20, 0, 0};
      mix::cfg.custom_edit[static_cast<size_t>(slot_of(3001))].weight = 9;
    } else if (k == Opts::Swap) {
      o.special_bits = 0x07;
    }
  }
  // DOOM.WAD is in place; its own Parts are the default list.
  void load_default() {
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
  }
  // One randomizing run; the hash of all it leaves behind.
  std::string run(uint16_t seed) {
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    EXPECT_EQ(start_run(), mix::RunOutcome::Done);
    Fnv f;
    std::vector<uint8_t> w = whole_file(dir.file("DOOM.WAD"));
    f.add(w.data(), w.size());
    for (uint32_t c : mix::runstate.runstats) f.add(c);
    for (const std::string& row : pc::screen_text(1, 1, 80, 50)) f.add(row);
    f.add(mix::rng_state());
    if (mix::fileit()) {
      mix::log_close();
      f.add(log_text());
    }
    return hex(f.h);
  }
};

struct SyntheticCase {
  const char* name;
  std::vector<uint32_t> sizes;  // records per map, in map order
  uint32_t every;
  Opts opts;
  uint16_t seed;
  const char* hash;
};

TEST_F(PinnedTest, SyntheticWads) {
  const std::vector<uint32_t> nine = {100, 1000, 40, 3000, 10000, 7, 500, 2000, 1};
  std::vector<uint32_t> nineteen = nine;
  nineteen.insert(nineteen.end(), nine.begin(), nine.end());
  nineteen.push_back(0);
  const SyntheticCase cases[] = {
      {"small, start-up options", {100, 30, 1}, 10, Opts::Start, 1, "3917e894ccd9b2d3"},
      {"nine maps, busy", nine, 12, Opts::Busy, 42, "3eae600a2b88d767"},
      {"nineteen maps, busy", nineteen, 12, Opts::Busy, 9999, "b07178139313d067"},
      {"nineteen maps, swaps", nineteen, 12, Opts::Swap, 7, "83e23e374dc871d8"},
      {"past 32768 records, busy", {33000, 40000}, 25, Opts::Busy, 5, "449e4639f73d012e"},
      {"thirty maps of 1000, busy", std::vector<uint32_t>(30, 1000), 12, Opts::Busy, 1234, "fecb864bf53b2d69"},
  };
  for (const SyntheticCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    mixtest::WadBuilder b;
    for (size_t m = 0; m < c.sizes.size(); ++m)
      b.map("MAP" + std::to_string(m + 1),
            recipe_map(static_cast<uint32_t>(m * 7919 + c.sizes[m]), c.sizes[m], c.every));
    use_wad(b);
    load_default();
    set_options(c.opts);
    EXPECT_EQ(run(c.seed), c.hash);
    TearDown();
  }
}

// The debug log of a run, with its allocation lines, stays as it was.
TEST_F(PinnedTest, DebugLog) {
  mixtest::WadBuilder b;
  b.map("E1M1", recipe_map(3, 300, 8)).map("E1M2", recipe_map(4, 40, 8)).map("E1M3", recipe_map(5, 2, 8));
  use_wad(b);
  load_default();
  set_options(Opts::Busy);
  ASSERT_TRUE(mix::log_open());
  EXPECT_EQ(run(321), "878422e8cdd62ae0");
}

// One map of 60,000 records with the swap on and its only teleporter
// destination past index 32768; keys and starts on both sides of it, at
// indices a draw reaches and at ones it does not. After the first swap from
// an unreachable index the destination is out of reach, and every later
// request stays where it is.
TEST_F(PinnedTest, SixtyThousandRecordsWithTheSwap) {
  const uint32_t n = 60000;
  std::vector<mix::ThingRec> recs = recipe_map(60000, n, 0);
  auto reachable = [n](uint32_t j) {
    uint64_t r = (uint64_t{j} * 32768 + n - 1) / n;
    return r < 32768 && uint64_t{n} * r / 32768 == j;
  };
  uint32_t tele = 40000;
  while (!reachable(tele)) ++tele;
  recs[tele].part = 14;
  const uint16_t requested[] = {13, 5, 6, 38, 39, 40, 1, 2, 3, 4, 11};
  for (uint32_t k = 0; k < 120; ++k) recs[500 * k + 7 + k % 3].part = requested[k % 11];
  mixtest::WadBuilder b;
  b.map("E1M1", recs);
  use_wad(b);
  load_default();
  set_options(Opts::Swap);
  EXPECT_EQ(run(2024), "808b85c0f323b5e7");
  std::vector<mix::ThingRec> got = map_things(0);
  EXPECT_NE(got[tele].part, 14) << "the destination has moved";
  uint32_t moved = 0;
  for (uint32_t i = 0; i < n; ++i) moved += got[i].x != recs[i].x || got[i].y != recs[i].y;
  EXPECT_GT(moved, 2u);
}

// E1M8 of 40,000 records of which only two take a Baron: the top-up fills
// them and then has nothing left to overwrite.
TEST_F(PinnedTest, BossTopUpWithFewOpenRecords) {
  mixtest::WadBuilder b;
  for (int m = 1; m <= 7; ++m) b.map("E1M" + std::to_string(m), recipe_map(static_cast<uint32_t>(m), 50, 10));
  std::vector<mix::ThingRec> boss = recipe_map(8, 40000, 0);
  for (mix::ThingRec& t : boss) t.part = 14;
  boss[3].part = 2035;
  boss[10].part = 3001;
  b.map("E1M8", boss);
  use_wad(b);
  load_default();
  set_options(Opts::Start);
  only_parts({{2001, 1}});
  EXPECT_EQ(run(88), "e4e0a55369f197a4");
  std::vector<mix::ThingRec> got = map_things(7);
  EXPECT_EQ(got[3].part, 3003);
  EXPECT_EQ(got[10].part, 3003);
}

TEST_F(PinnedTest, Freedoom) {
  std::string iwad = mixtest::freedoom1_path();
  if (iwad.empty()) GTEST_SKIP() << "Freedoom's WAD is not installed";
  struct Case {
    Opts opts;
    uint16_t seed;
    const char* hash;
  };
  const Case cases[] = {
      {Opts::Start, 1, "9437375e8b1cd4dd"}, {Opts::Busy, 1234, "0e2c5189c422fe5e"}, {Opts::Swap, 9999, "31db2a613f74957d"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    SetUp();
    std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    load_default();
    set_options(c.opts);
    EXPECT_EQ(run(c.seed), c.hash);
    TearDown();
  }
}

// Fit mode on both of Freedoom's WADs, with the debug log: the pass's own
// draws, its exchanges and the records that took their original Part.
TEST_F(PinnedTest, FreedoomFitMode) {
  struct Case {
    int wad;  // 1 or 2
    Opts opts;
    uint16_t seed;
    const char* hash;
  };
  const Case cases[] = {{1, Opts::Start, 1, "c70fe2f669416974"},    {1, Opts::Busy, 1234, "ece23083c3e6ee74"}, {1, Opts::Swap, 9999, "c2b7aa3cadb22c12"},
                        {2, Opts::Start, 7, "5f58c62d73c3f470"},    {2, Opts::Busy, 4321, "cd486df27ddab5be"}, {2, Opts::Start, 0, "b13bc878b1cd0bbc"}};
  for (const Case& c : cases) {
    std::string iwad = c.wad == 1 ? mixtest::freedoom1_path() : mixtest::freedoom2_path();
    if (iwad.empty()) GTEST_SKIP() << "Freedoom's WADs are not installed";
    SCOPED_TRACE(std::to_string(c.wad) + " " + std::to_string(c.seed));
    SetUp();
    std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    load_default();
    set_options(c.opts);
    mix::cfg.options_edit.special_bits |= mix::kFitMode.bit;
    ASSERT_TRUE(mix::log_open());
    EXPECT_EQ(run(c.seed), c.hash);
    TearDown();
  }
}

// Balance mode with the debug log: its draws, in their order, on Freedoom's
// two WADs and on made-up maps up to 80,000 records; with maxima, with a
// boss map's need, and with lists that cannot meet the targets.
TEST_F(PinnedTest, BalanceMode) {
  struct Case {
    const char* name;
    int wad;                        // 1 or 2: Freedoom's; 0: made up
    std::vector<uint32_t> sizes;    // made up: records per map
    Opts opts;
    std::vector<std::pair<uint16_t, uint8_t>> list;  // empty: every part
    uint16_t seed;
    const char* hash;
  };
  const Case cases[] = {
      {"freedoom1, start-up", 1, {}, Opts::Start, {}, 1, "62b3a6296a1a045c"},
      {"freedoom1, busy", 1, {}, Opts::Busy, {}, 1234, "bab6c3e3e0235123"},
      {"freedoom1, swaps", 1, {}, Opts::Swap, {}, 9999, "23ae82e8ab28119c"},
      {"freedoom1, only Imps", 1, {}, Opts::Start, {{3001, 1}}, 77, "678f6673e272a9c3"},
      {"freedoom1, Imps, Clips, Stimpacks", 1, {}, Opts::Start, {{3001, 2}, {2007, 1}, {2011, 1}}, 5, "80d7dd2831d976bd"},
      {"freedoom1, Cyberdemons and BFGs", 1, {}, Opts::Busy, {{16, 1}, {2006, 1}, {2012, 1}}, 31, "392e8f6325b6a7fa"},
      {"freedoom2, start-up", 2, {}, Opts::Start, {}, 7, "02b3f1ec8940a8d9"},
      {"freedoom2, busy", 2, {}, Opts::Busy, {}, 4321, "df720bc7e4ae7e51"},
      {"made up, nine maps, busy", 0, {100, 1000, 40, 3000, 10000, 7, 500, 2000, 1}, Opts::Busy, {}, 42, "3e8951ce3f808a2e"},
      {"made up, 60,000 and 33,000", 0, {60000, 33000}, Opts::Start, {}, 2024, "47b859b179719634"},
      {"made up, 80,000", 0, {80000}, Opts::Start, {}, 7, "e8d9be202db34c25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.wad != 0) {
      std::string iwad = c.wad == 1 ? mixtest::freedoom1_path() : mixtest::freedoom2_path();
      if (iwad.empty()) {
        TearDown();
        continue;
      }
      std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
      mix::open_wad("DOOM.WAD");
      mix::find_sections();
    } else {
      mixtest::WadBuilder b;
      for (size_t m = 0; m < c.sizes.size(); ++m)
        b.map("E1M" + std::to_string(m + 1), recipe_map(static_cast<uint32_t>(m * 31 + c.sizes[m]), c.sizes[m], 12));
      use_wad(b);
    }
    load_default();
    set_options(c.opts);
    if (!c.list.empty()) {
      for (auto& e : mix::cfg.custom_edit) e = mix::CustomEntry{0, 1};
      for (const auto& [part, weight] : c.list) mix::cfg.custom_edit[static_cast<size_t>(slot_of(part))] = mix::CustomEntry{1, weight};
    }
    mix::cfg.options_edit.special_bits |= mix::kBalanceMode.bit;
    ASSERT_TRUE(mix::log_open());
    EXPECT_EQ(run(c.seed), c.hash);
    TearDown();
  }
}

}  // namespace
}  // namespace engtest

namespace engtest {
namespace {

// The maps a run notes as changed are exactly those whose bytes changed,
// whether the run kept a whole copy of each map or only its Parts: maps
// that draw nothing new, Stimpacks that become Imps and then Stimpacks again
// under a maximum of no monsters, a duplicate start that takes a new Part,
// an empty map.
TEST_F(PinnedTest, ChangedMapsAreTheMapsThatChanged) {
  const std::vector<std::vector<uint16_t>> maps = {{3001, 3001, 3001}, {3001, 2011, 9},   {1, 14, 13}, {},
                                                   {1, 1, 3001},       {3001, 3001, 1, 2, 14}, {2011, 2011, 2011, 2011}};
  struct Case {
    const char* name;
    uint16_t special, maximum_bits;
    bool log;
  };
  const Case cases[] = {{"plain", 0, 0, false},
                        {"a maximum of no monsters", 0, 0x08, false},
                        {"swap", 0x01, 0, false},
                        {"debug log", 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    mixtest::WadBuilder b;
    for (size_t m = 0; m < maps.size(); ++m) b.map("E1M" + std::to_string(m + 1), things(maps[m]));
    use_wad(b);
    load_default();
    set_options(Opts::Start);
    if (c.maximum_bits != 0)
      only_parts({{3001, 1}, {2011, 1}});
    else
      only_parts({{3001, 1}});
    mix::cfg.options_edit.special_bits = c.special;
    mix::cfg.options_edit.maximum_bits = c.maximum_bits;
    if (c.log) {
      ASSERT_TRUE(mix::log_open());
    }
    std::vector<std::vector<mix::ThingRec>> before;
    for (size_t m = 0; m < maps.size(); ++m) before.push_back(map_things(static_cast<int>(m)));
    run(5);
    std::vector<bool> want(maps.size(), false);
    for (size_t m = 0; m < maps.size(); ++m) {
      std::vector<mix::ThingRec> after = map_things(static_cast<int>(m));
      bool same = after.size() == before[m].size();
      for (size_t i = 0; same && i < after.size(); ++i)
        same = after[i].x == before[m][i].x && after[i].y == before[m][i].y && after[i].rot == before[m][i].rot &&
               after[i].part == before[m][i].part && after[i].bits == before[m][i].bits;
      want[m] = !same;
    }
    EXPECT_EQ(mix::runstate.changed, want);
    EXPECT_NE(want, std::vector<bool>(maps.size(), false));
    EXPECT_FALSE(want[c.maximum_bits != 0 ? 6 : 0]) << "a map that ends as it was read stays";
    TearDown();
  }
}

}  // namespace
}  // namespace engtest
