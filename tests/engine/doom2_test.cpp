// Runs over DOOM II WADs (every map marker MAPnn): maps named as they are,
// no ExMy boss rules, MAP07 and MAP30 still finishable; any other WAD runs
// as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/catalogue.h"
#include "engine/mixlot.h"
#include "engine/ranlst.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "platform/console.h"
#include "shell/log.h"
#include "shell/nav.h"

namespace engtest {
namespace {

using mix::ThingRec;

struct Map {
  std::string marker;
  std::vector<uint16_t> parts;
};

std::vector<Map> named(const std::vector<std::string>& markers, const std::vector<uint16_t>& parts) {
  std::vector<Map> out;
  for (const std::string& m : markers) out.push_back({m, parts});
  return out;
}

std::vector<std::string> doom2_names(int n) {
  std::vector<std::string> out;
  for (int k = 1; k <= n; ++k) out.push_back((k < 10 ? "MAP0" : "MAP") + std::to_string(k));
  return out;
}

std::vector<std::string> exmy_names(int n) {
  std::vector<std::string> out;
  for (int k = 0; k < n; ++k) out.push_back("E" + std::to_string(k / 9 + 1) + "M" + std::to_string(k % 9 + 1));
  return out;
}

bool same_record(const ThingRec& a, const ThingRec& b) {
  return a.x == b.x && a.y == b.y && a.rot == b.rot && a.part == b.part && a.bits == b.bits;
}

class Doom2Test : public EngineTest {
 protected:
  // DOOM.WAD with these maps and its DEFAULT.MXL, loaded as at start-up.
  void build(const std::vector<Map>& maps) {
    mixtest::WadBuilder b;
    b.lump("PLAYPAL", {1, 2});
    for (const Map& m : maps) b.map(m.marker, things(m.parts)).lump("LINEDEFS", {1});
    use_wad(b);
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
  }
  // A randomizing run through the run driver.
  void run(uint16_t seed) {
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
  }
  // Every option that moves or replaces records: requests of keys, starts
  // and deathmatch starts, the factor, promotion, retained decorations and
  // maxima of 0 for every category.
  void busy_options() {
    mix::Options& o = mix::cfg.options_edit;
    o.retain_bits = 0x02;
    o.special_bits = 0x1F;
    o.factor = 20;
    o.maximum_bits = 0x5F;
    o.maximum = {0, 0, 0, 0, 0, 0};
  }
  std::vector<uint16_t> parts(int map) const { return parts_of(map_things(map)); }
};

TEST_F(Doom2Test, IconOfSinPartsStayWhereTheyStand) {
  // Spawn spots, the brain and the shooter among records every pass works
  // on, with a key and teleporter destinations for the swap.
  const std::vector<uint16_t> map = {87, 1, 3001, 88, 13, 14, 89, 2001, 87, 14, 3005, 2, 11, 87};
  for (bool doom2 : {true, false}) {
    SCOPED_TRACE(doom2 ? "DOOM II" : "mixed markers");
    for (uint16_t seed : {0, 5, 4242}) {
      SetUp();
      build(named({"MAP29", doom2 ? "MAP30" : "E1M2"}, map));
      only_parts({{3001, 1}, {2002, 2}});
      busy_options();
      run(seed);
      int moved = 0;
      for (int m = 0; m < 2; ++m) {
        std::vector<ThingRec> before = things(map), after = map_things(m);
        for (size_t i = 0; i < map.size(); ++i)
          if (map[i] >= 87 && map[i] <= 89) moved += !same_record(before[i], after[i]);
      }
      // Elsewhere they are Parts like any unknown one: all but the last,
      // which the factor gives back, are replaced.
      EXPECT_EQ(moved, doom2 ? 0 : 8) << seed;
      TearDown();
    }
  }
}

TEST_F(Doom2Test, Map07KeepsItsMancubiAndArachnotrons) {
  const std::vector<uint16_t> map = {1, 67, 68, 3001, 67, 14, 68, 9};
  for (bool promote : {false, true}) {
    SCOPED_TRACE(promote ? "promotion on" : "plain");
    SetUp();
    build(named({"MAP06", "MAP07", "MAP08"}, map));
    only_parts({{2002, 1}});
    busy_options();
    if (!promote) mix::cfg.options_edit.special_bits &= ~0x10;
    run(77);
    std::vector<ThingRec> before = things(map), map07 = map_things(1);
    for (size_t i : {1, 2, 4, 6}) EXPECT_TRUE(same_record(map07[i], before[i])) << i;
    // Only MAP07 has the rule: elsewhere they are replaced once the
    // catalogue knows them, and stay as every unknown part does till then.
    const bool known = mix::catalogue_index(67) >= 0 && mix::catalogue_index(68) >= 0;
    for (int m : {0, 2}) {
      std::vector<uint16_t> got = parts(m);
      EXPECT_EQ(std::count(got.begin(), got.end(), 67) + std::count(got.begin(), got.end(), 68), known ? 0 : 4) << m;
    }
    TearDown();
  }
}

TEST_F(Doom2Test, BossRulesOnlyForMapsNumberedByOrder) {
  // 26 maps; the list holds no boss, so every boss after the run was forced.
  const struct {
    const char* what;
    std::vector<std::string> markers;
    int forced;  // bosses in the 8th, 17th and 26th map
  } cases[] = {
      {"DOOM II", doom2_names(26), 0},
      {"ExMy", exmy_names(26), 4},
      {"one ExMy among MAPnn", [] {
         auto n = doom2_names(26);
         n[3] = "E1M4";
         return n;
       }(), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    build(named(c.markers, {1, 3001, 3001, 3001}));
    only_parts({{2002, 1}});
    run(8);
    int forced = 0;
    for (int m : {7, 16, 25}) {
      std::vector<uint16_t> got = parts(m);
      for (uint16_t boss : {3003, 16, 7}) forced += static_cast<int>(std::count(got.begin(), got.end(), boss));
    }
    EXPECT_EQ(forced, c.forced);
    TearDown();
  }
}

TEST_F(Doom2Test, MixedMarkersRunExactlyAsExMyOnes) {
  // The same things under ExMy markers, mixed markers and MAPnn markers:
  // the first two give the same bytes, debug log and status line.
  const std::vector<uint16_t> map = {1, 87, 67, 68, 3003, 3001, 14, 13, 88, 89, 2001, 7, 16};
  struct Result {
    std::vector<std::vector<ThingRec>> maps;
    std::string log, status;
  };
  auto result_of = [&](const std::vector<std::string>& markers) {
    SetUp();
    build(named(markers, map));
    busy_options();
    mix::cfg.options_edit.maximum = {1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(mix::log_open());
    run(1234);
    mix::log_close();
    Result r;
    for (int m = 0; m < mix::wad.map_count; ++m) r.maps.push_back(map_things(m));
    r.log = log_text();
    r.status = status_line();
    TearDown();
    return r;
  };
  auto mixed = doom2_names(9);
  mixed[8] = "E1M9";
  Result exmy = result_of(exmy_names(9)), other = result_of(mixed), doom2 = result_of(doom2_names(9));
  ASSERT_EQ(exmy.maps.size(), 9u);
  for (size_t m = 0; m < 9; ++m)
    for (size_t i = 0; i < map.size(); ++i) EXPECT_TRUE(same_record(exmy.maps[m][i], other.maps[m][i])) << m << " " << i;
  EXPECT_EQ(other.log, exmy.log);
  EXPECT_EQ(other.status, exmy.status);
  EXPECT_NE(exmy.log.find("█▌E1M9▐█ 13d total records"), std::string::npos);
  EXPECT_EQ(exmy.status.substr(0, 36), "E1M9 : Counting and Writing.        ");
  EXPECT_NE(doom2.log, exmy.log);
}

TEST_F(Doom2Test, MapsNamedByTheirMarkers) {
  // Named as they are, not by their order.
  build({{"MAP05", {1, 3001}}, {"MAP31", {1, 3001, 9}}});
  only_parts({{2002, 1}});
  ASSERT_TRUE(mix::log_open());
  run(3);
  EXPECT_EQ(status_line(), "MAP31 : Counting and Writing.         ");
  mix::nav.restore_run = true;
  mix::restore_mode = mix::RestoreMode::DefaultList;
  start_run();
  mix::log_close();
  std::string log = log_text();
  for (const char* want : {"█▌MAP05▐█ 2d total records", "█▌MAP31▐█ 3d total records",
                           "█▌MAP05▐█ 2d total records - ", "█▌MAP31▐█ 3d total records - "})
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  EXPECT_NE(log.find(" location - RESTORE"), std::string::npos);
  EXPECT_EQ(log.find("E1M"), std::string::npos) << log;
  EXPECT_EQ(mix::map_name(1, true), "MAP31");
  EXPECT_EQ(mix::map_name(1, false), "E1M2");
  EXPECT_EQ(mix::map_name(9, false), "E2M1");
}


// DOOM II's parts and their groups: drawn, protected, and under every
// option, on a DOOM II WAD only.
const std::vector<uint16_t> kDoom2SlotParts = {65, 84, 66, 69, 71, 64, 67, 68, 82, 83, 70,
                                                85, 86, 73, 74, 75, 76, 77, 78, 79, 80, 81};

TEST_F(Doom2Test, EveryDoom2PartIsDrawnOnADoom2WadOnly) {
  const std::vector<uint16_t> map(400, 3001);
  for (bool doom2 : {true, false}) {
    SCOPED_TRACE(doom2 ? "DOOM II" : "ExMy");
    SetUp();
    build(named(doom2 ? doom2_names(2) : exmy_names(2), map));
    mix::set_option_defaults();
    run(11);
    std::vector<uint16_t> got = parts(0), second = parts(1);
    got.insert(got.end(), second.begin(), second.end());
    for (uint16_t p : kDoom2SlotParts)
      EXPECT_EQ(std::count(got.begin(), got.end(), p) > 0, doom2) << p;
    for (uint16_t p : {72, 87, 88, 89}) EXPECT_EQ(std::count(got.begin(), got.end(), p), 0) << p;
    TearDown();
  }
}

TEST_F(Doom2Test, GroupsOfDoom2Parts) {
  build(named(doom2_names(1), {1}));
  struct Case {
    uint16_t part;
    const char* name;
    uint16_t group;
  } cases[] = {
      {65, "Chaingunner", 0x0001},     {84, "Wolfenstein SS", 0x0001}, {66, "Revenant", 0x0002},
      {69, "Hell Knight", 0x0002},     {71, "Pain Elemental", 0x0002}, {64, "Arch-vile", 0x4002},
      {67, "Mancubus", 0x4002},        {68, "Arachnotron", 0x4002},    {82, "Super Shotgun", 0x0044},
      {83, "Megasphere", 0x1034},      {70, "Burning Barrel", 0x0008}, {73, "Hanging Victim, Guts Removed", 0x0808},
      {81, "Pool of Brains", 0x0804},  {72, "Commander Keen", 0x0000}, {88, "Icon of Sin Brain", 0x0000},
  };
  for (const Case& c : cases) {
    const mix::PartInfo e = mix::find_part(c.part);
    EXPECT_EQ(std::string(e.name.data()), c.name) << c.part;
    EXPECT_EQ(e.group, c.group) << c.part;
  }
  // Slots 90 to 111 in that order, after DOOM's.
  for (size_t s = 0; s < kDoom2SlotParts.size(); ++s) EXPECT_EQ(mix::slot_entry(90 + static_cast<int>(s)).part, kDoom2SlotParts[s]);
  // A DOOM WAD does not know them.
  SetUp();
  build(named(exmy_names(1), {1}));
  const mix::PartInfo unknown = mix::find_part(65);
  EXPECT_EQ(unknown.group, 0);
  EXPECT_EQ(std::string(unknown.name.data()), "\xDE\xB1-BUG-(0x41)\xB1\xDD");
  EXPECT_EQ(mix::catalogue_index(65), -1);
}

TEST_F(Doom2Test, ExclusionOfBossesTakesTheArchVileMancubusAndArachnotron) {
  build(named(doom2_names(1), {1}));
  mix::set_option_defaults();
  mix::cfg.options_edit.exclude_bits = 0x04;
  mix::build_ranlst();
  std::vector<uint16_t> list;
  for (uint32_t i = 0; i < mix::ranlst_count(); ++i) list.push_back(mix::ranlst[i].part);
  EXPECT_EQ(list.size(), 112u - 6u);
  for (uint16_t p : {64, 67, 68, 3003, 16, 7}) EXPECT_EQ(std::count(list.begin(), list.end(), p), 0) << p;
  for (uint16_t p : {65, 66, 69, 71, 83, 81}) EXPECT_EQ(std::count(list.begin(), list.end(), p), 1) << p;
  // Monsters take the big ones with them; decorations the lamps and hanging bodies.
  mix::cfg.options_edit.exclude_bits = 0x08 | 0x20;
  mix::build_ranlst();
  for (uint32_t i = 0; i < mix::ranlst_count(); ++i) {
    uint16_t p = mix::ranlst[i].part;
    EXPECT_TRUE(p != 65 && p != 84 && p != 66 && p != 64 && p != 70 && p != 85 && p != 73) << p;
  }
}

TEST_F(Doom2Test, MaximumOfBossesCountsArchVilesButKeepsMap07sOwn) {
  const std::vector<uint16_t> map = {1, 64, 67, 68, 64, 67, 68};
  build(named({"MAP06", "MAP07"}, map));
  only_parts({{2002, 1}, {64, 1}});
  mix::cfg.options_edit.maximum_bits = 0x04;
  mix::cfg.options_edit.maximum = {0, 0, 1, 0, 0, 0};
  mix::cfg.options_edit.retain_bits = 0x08;
  run(21);
  std::vector<uint16_t> map06 = parts(0), map07 = parts(1);
  // One boss left in MAP06, the first; the others drawn again without bosses.
  EXPECT_EQ(map06, (std::vector<uint16_t>{1, 64, 2002, 2002, 2002, 2002, 2002}));
  // MAP07 keeps its Mancubi and Arachnotrons; one Arch-vile may stay.
  EXPECT_EQ(map07, (std::vector<uint16_t>{1, 64, 67, 68, 2002, 67, 68}));
}

TEST_F(Doom2Test, PromotionTakesDoom2sPlainSteps) {
  const std::vector<uint16_t> map = {1, 9, 65, 69, 84, 64, 3004};
  for (bool doom2 : {true, false}) {
    SCOPED_TRACE(doom2 ? "DOOM II" : "ExMy");
    SetUp();
    build(named(doom2 ? doom2_names(1) : exmy_names(1), map));
    only_parts({{2002, 1}});
    mix::cfg.options_edit.retain_bits = 0x08;
    mix::cfg.options_edit.special_bits = 0x10;
    run(3);
    // On a DOOM WAD the DOOM II monsters are unknown parts, drawn anew.
    EXPECT_EQ(parts(0), doom2 ? (std::vector<uint16_t>{1, 65, 3001, 3003, 84, 64, 9})
                              : (std::vector<uint16_t>{1, 3001, 2002, 2002, 2002, 2002, 9}));
    TearDown();
  }
}

// Part numbers no catalogue entry has, below and past the table of groups:
// on a DOOM II WAD they stay under the retain rules and promotion as well;
// elsewhere each is drawn anew.
TEST_F(Doom2Test, PartsNoCatalogueHasStayOnADoom2WadOnly) {
  const std::vector<uint16_t> map = {1, 4095, 3001, 4096, 0x1234, 9, 0xFFFF, 3004};
  for (bool doom2 : {true, false})
    for (bool options : {false, true}) {
      SCOPED_TRACE(std::string(doom2 ? "DOOM II" : "ExMy") + (options ? ", retain and promotion" : ""));
      SetUp();
      build(named(doom2 ? doom2_names(1) : exmy_names(1), map));
      only_parts({{2002, 1}});
      if (options) {
        mix::cfg.options_edit.retain_bits = 0x08;
        mix::cfg.options_edit.special_bits = 0x10;
      }
      run(6);
      const uint16_t S = 2002;
      std::vector<uint16_t> want = doom2 ? std::vector<uint16_t>{1, 4095, S, 4096, 0x1234, S, 0xFFFF, S}
                                         : std::vector<uint16_t>{1, S, S, S, S, S, S, S};
      // Retained monsters stay, promoted one step.
      if (options) want[2] = 3002, want[5] = doom2 ? 65 : 3001, want[7] = 9;
      EXPECT_EQ(parts(0), want);
      TearDown();
    }
}

TEST_F(Doom2Test, KeenStaysUnderEveryOption) {
  const std::vector<uint16_t> map = {1, 72, 3001, 14, 13, 72, 14, 2, 11, 72};
  for (uint16_t seed : {0, 9, 777}) {
    SetUp();
    build(named({"MAP31", "MAP32"}, map));
    only_parts({{3001, 1}, {64, 2}});
    busy_options();
    run(seed);
    std::vector<ThingRec> before = things(map), after = map_things(1);
    for (size_t i : {1, 5, 9}) EXPECT_TRUE(same_record(before[i], after[i])) << seed << " " << i;
    TearDown();
  }
}

// An extended default (here asked for by a DOOM II slot off): a HUGE restore
// from it gives the WAD back byte for byte, and a run does only the maps it
// covers.
TEST_F(Doom2Test, ExtendedDefaultRestoresAndBoundsTheRun) {
  const std::vector<uint16_t> map = {1, 3001, 9, 2001, 14, 2011, 65, 84};
  mixtest::WadBuilder b;
  b.lump("PLAYPAL", {1, 2});
  for (const std::string& m : doom2_names(3)) b.map(m, things(map)).lump("LINEDEFS", {1});
  use_wad(b);
  mix::set_option_defaults();
  mix::cfg.custom_edit[95] = mix::CustomEntry{0, 1};
  mix::write_config_file("ORIG.MXL", mix::kSaveHuge);
  std::vector<uint8_t> file = whole_file("ORIG.MXL");
  ASSERT_EQ(std::string(file.begin(), file.begin() + 4), "Mv31");
  ASSERT_EQ(mix::fill_deflist("ORIG.MXL"), 1);
  mix::config_path = "ORIG.MXL";
  const std::vector<uint8_t> before = whole_file("DOOM.WAD");
  busy_options();
  run(99);
  ASSERT_NE(whole_file("DOOM.WAD"), before);
  mix::restore_mode = mix::RestoreMode::SavedBlock;
  mix::nav.restore_run = true;
  ASSERT_EQ(start_run(), mix::RunOutcome::Done);
  EXPECT_EQ(whole_file("DOOM.WAD"), before);

  // The same file made to cover two of the three maps.
  file[888] = 2;
  mixtest::write_file("TWO.MXL", file);
  ASSERT_EQ(mix::fill_deflist("TWO.MXL"), 1);
  mix::config_path = "TWO.MXL";
  mix::set_option_defaults();
  run(5);
  EXPECT_NE(map_things(0).size(), 0u);
  EXPECT_NE(parts(0), map);
  EXPECT_NE(parts(1), map);
  EXPECT_EQ(parts(2), map);
  EXPECT_EQ(mix::runstate.changed, (std::vector<bool>{true, true}));
}

}  // namespace
}  // namespace engtest
