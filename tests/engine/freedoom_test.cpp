// Whole runs over Freedoom's WAD: what a run writes comes back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "shell/nav.h"
#include "wad/wad.h"

namespace engtest {
namespace {

// Works on a copy of the installed WAD in the test directory. The installed file is never written
// and serves as the reference. Both configuration files are recorded before the first run, so they
// describe the untouched maps.
class FreedoomTest : public EngineTest {
 protected:
  void SetUp() override {
    // Comes first because the test directory, dir, is used right below.
    EngineTest::SetUp();
    iwad = mixtest::freedoom1_path();
    // A skip in SetUp leaves it at once and keeps the test body from running, so no test sees an
    // empty iwad.
    if (iwad.empty()) GTEST_SKIP() << "Freedoom's WAD is not installed";
    std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"));
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    // The HUGE file can give whole lumps back, the TINY one just the parts. The default list is
    // loaded from the TINY file.
    mix::write_config_file("ORIG.MXL", mix::kSaveHuge);
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
  }
  // Turns on many options at once, so that restores and repeats are tested on heavily changed
  // maps. It edits the options in memory and must be called before randomize().
  void busy_options() {
    mix::Options& o = mix::cfg.options_edit;
    o.retain_bits = 0x02 | 0x10;
    o.special_bits = 0x1F;
    o.factor = 40;
    o.maximum_bits = 0x01 | 0x04 | 0x08;
    o.maximum = {5, 0, 1, 20, 0, 0};
    // The weight is kept by catalogue slot, not by part number, hence slot_of().
    mix::cfg.custom_edit[static_cast<size_t>(slot_of(3001))].weight = 9;
  }
  void randomize(uint16_t seed) {
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
  }
  std::vector<uint8_t> wad_bytes() const { return whole_file(dir.file("DOOM.WAD")); }
  std::string iwad;
};

TEST_F(FreedoomTest, HugeRestoreGivesTheOriginalFileBack) {
  ASSERT_EQ(mix::wad.map_count, 36);
  busy_options();
  randomize(1234);
  std::vector<uint8_t> original = whole_file(iwad);
  ASSERT_NE(wad_bytes(), original);
  // The configuration loaded by SetUp is TINY and has no saved blocks, so the restore has to be
  // pointed at the HUGE file.
  mix::config_path = "ORIG.MXL";
  mix::restore_mode = mix::RestoreMode::SavedBlock;
  mix::nav.restore_run = true;
  start_run();
  // The whole file is compared, header and directory included, so a write outside the THINGS lumps
  // would fail too.
  EXPECT_EQ(wad_bytes(), original);
}

TEST_F(FreedoomTest, TinyRestoreGivesEveryRecordItsPart) {
  busy_options();
  std::vector<std::vector<uint16_t>> before;
  // Read before the run, as the WAD is changed in place. The comparisons look at the first 30 of
  // the 36 maps.
  for (int m = 0; m < 30; ++m) before.push_back(parts_of(map_things(m)));
  randomize(77);
  int changed = 0;
  // The comparison is made before the addition, so a map with at least one different part adds 1,
  // however many differ.
  for (int m = 0; m < 30; ++m) changed += parts_of(map_things(m)) != before[static_cast<size_t>(m)];
  EXPECT_EQ(changed, 30);
  mix::restore_mode = mix::RestoreMode::DefaultList;
  mix::nav.restore_run = true;
  start_run();
  for (int m = 0; m < 30; ++m) EXPECT_EQ(parts_of(map_things(m)), before[static_cast<size_t>(m)]) << m;
  uint32_t records = 0;  // of every map the default covers
  // A DOOM thing takes 10 bytes, so a lump of 1000 bytes adds 100 records.
  for (int m = 0; m < mix::run_map_count(); ++m) records += mix::wad.things_sec[static_cast<size_t>(m)].size / 10;
  // The list has one entry per record with the maps end to end. A base that ends at the total
  // shows that no map was skipped or counted twice on the way.
  EXPECT_EQ(mix::runstate.recbase, records);
}

TEST_F(FreedoomTest, SameSeedTwiceGivesTheSameFile) {
  busy_options();
  mix::Options opts = mix::cfg.options_edit;
  randomize(9999);
  std::vector<uint8_t> first = wad_bytes();
  // The file is closed before it is overwritten, then opened and searched again. Options and
  // configuration stay as they are, so the second run differs from the first in nothing but having
  // come later.
  mix::close_wad();
  std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  EXPECT_EQ(mix::cfg.options_edit.maximum, opts.maximum) << "the maxima come back after every map";
  randomize(9999);
  EXPECT_EQ(wad_bytes(), first);
}

// Freedoom's DOOM II WAD: every map stays finishable whatever the seed.
class Freedoom2Test : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    iwad = mixtest::freedoom2_path();
    if (iwad.empty()) GTEST_SKIP() << "Freedoom's DOOM II WAD is not installed";
    fresh_wad();
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
    // Holds the untouched maps for the whole test. It stays valid after fresh_wad(), which copies
    // the same file again.
    for (int m = 0; m < mix::wad.map_count; ++m) original.push_back(map_things(m));
  }
  // Undoes earlier runs by replacing the file. The sections must be found again after opening,
  // since map_things() and the runs rely on them.
  void fresh_wad() {
    mix::close_wad();
    std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
  }
  // Compares exactly five characters, the length of a name such as MAP07, so the marker needs no
  // terminator. A missing map fails the test and gives 0, which callers can still use as an index.
  int map_of(const char* marker) const {
    for (int m = 0; m < mix::wad.map_count; ++m)
      if (std::string(mix::wad.marker[static_cast<size_t>(m)].data(), 5) == marker) return m;
    ADD_FAILURE() << marker << " is missing";
    return 0;
  }
  static int count(const std::vector<mix::ThingRec>& recs, uint16_t part) {
    int n = 0;
    for (const auto& r : recs) n += r.part == part;
    return n;
  }
  std::string iwad;
  std::vector<std::vector<mix::ThingRec>> original;
};

TEST_F(Freedoom2Test, EveryMapStaysFinishable) {
  ASSERT_EQ(mix::wad.map_count, 32);
  ASSERT_TRUE(mix::doom2_wad());
  const int map07 = map_of("MAP07");
  // Without these parts in the original the checks below would pass with nothing to check; the
  // same goes for 68 and for the icon count.
  ASSERT_GT(count(original[static_cast<size_t>(map07)], 67), 0);
  ASSERT_GT(count(original[static_cast<size_t>(map07)], 68), 0);
  int icon = 0;
  for (const auto& recs : original) icon += count(recs, 87) + count(recs, 88) + count(recs, 89);
  ASSERT_GT(icon, 0);
  for (bool no_bosses : {false, true}) {
    SCOPED_TRACE(no_bosses ? "bosses excluded, requests on" : "start-up options");
    // Drops the options of the previous pass, so the two passes do not mix.
    mix::set_option_defaults();
    if (no_bosses) {
      // Any boss in MAP08, MAP17 or MAP26 would then be forced in.
      mix::cfg.options_edit.exclude_bits = 0x04;
      mix::cfg.options_edit.special_bits = 0x07;
    }
    for (uint16_t seed = 0; seed < 20; ++seed) {
      SCOPED_TRACE(seed);
      // A new copy for each seed, because the results are compared with the original record by
      // record and must not build on an earlier seed.
      fresh_wad();
      mix::nav.seed = seed;
      mix::nav.restore_run = false;
      ASSERT_EQ(start_run(), mix::RunOutcome::Done);
      // Every Mancubus and Arachnotron of MAP07 stays; the list may draw
      // more of them there.
      std::vector<mix::ThingRec> got = map_things(map07);
      // Index i is the same thing in both lists, as a run keeps the number and order of records.
      for (size_t i = 0; i < got.size(); ++i) {
        uint16_t was = original[static_cast<size_t>(map07)][i].part;
        if (was == 67 || was == 68) {
          EXPECT_EQ(got[i].part, was) << i;
        }
      }
      for (int m = 0; m < mix::wad.map_count; ++m) {
        const auto& before = original[static_cast<size_t>(m)];
        std::vector<mix::ThingRec> after = map_things(m);
        for (size_t i = 0; i < before.size(); ++i) {
          // Passes over whatever is not 87 to 89 or 72: 88 fails the first half and 72 the second,
          // so both are checked, while 3004 meets both and is skipped.
          if ((before[i].part < 87 || before[i].part > 89) && before[i].part != 72) continue;
          // Place, angle and flags are compared as well as the part, so a record moved elsewhere
          // would fail even with its part unchanged.
          EXPECT_TRUE(before[i].x == after[i].x && before[i].y == after[i].y && before[i].rot == after[i].rot &&
                      before[i].part == after[i].part && before[i].bits == after[i].bits)
              << m << " " << i;
        }
      }
      if (no_bosses)
        for (const char* marker : {"MAP08", "MAP17", "MAP26"}) {
          std::vector<mix::ThingRec> recs = map_things(map_of(marker));
          EXPECT_EQ(count(recs, 3003) + count(recs, 16) + count(recs, 7), 0) << marker;
        }
    }
  }
}

TEST_F(Freedoom2Test, EveryDoom2PartIsDrawnInTwentySeeds) {
  // Start-up options: every part ON with weight 1, DOOM II's 22 with them.
  const std::vector<uint16_t> doom2_parts = {65, 84, 66, 69, 71, 64, 67, 68, 82, 83, 70,
                                             85, 86, 73, 74, 75, 76, 77, 78, 79, 80, 81};
  std::vector<int> drawn(doom2_parts.size(), 0);
  mix::set_option_defaults();
  for (uint16_t seed = 0; seed < 20; ++seed) {
    fresh_wad();
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
    for (int m = 0; m < mix::wad.map_count; ++m) {
      const auto& before = original[static_cast<size_t>(m)];
      std::vector<mix::ThingRec> after = map_things(m);
      for (size_t i = 0; i < after.size(); ++i) {
        // A part that was there already is no draw. A draw that happens to give the old part is
        // missed too, which can only make the counts lower.
        if (after[i].part == before[i].part) continue;
        // The list has no duplicates, so a changed record adds to one counter at most. The
        // counters add up over all seeds and maps: one draw anywhere is enough.
        for (size_t k = 0; k < doom2_parts.size(); ++k) drawn[k] += after[i].part == doom2_parts[k];
      }
    }
  }
  for (size_t k = 0; k < doom2_parts.size(); ++k) EXPECT_GT(drawn[k], 0) << doom2_parts[k];
}

// Every map of freedoom2, MAP31 and MAP32 too once a configuration covers
// them: MAP20 keeps both starts of player 1 (the first one is the doll its
// machinery pushes), and every Commander Keen stays (freedoom2's MAP11
// opens a door when they die).
TEST_F(Freedoom2Test, EveryStartAndEveryKeenStays) {
  ASSERT_EQ(mix::wad.map_count, 32);
  const int map20 = map_of("MAP20"), map32 = map_of("MAP32");
  ASSERT_EQ(count(original[static_cast<size_t>(map20)], 1), 2);
  int keens = 0;
  for (const auto& recs : original) keens += count(recs, 72);
  ASSERT_GT(keens, 0);
  // Brings MAP31 and MAP32 into the runs. The setting is global, which is why the test puts
  // kMaxMaps back at its end.
  mix::set_map_cover(32);
  for (uint16_t seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    fresh_wad();
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
    for (int m = 0; m < mix::wad.map_count; ++m) {
      const auto& before = original[static_cast<size_t>(m)];
      std::vector<mix::ThingRec> after = map_things(m);
      for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].part != 1 && before[i].part != 72) continue;
        EXPECT_TRUE(before[i].x == after[i].x && before[i].y == after[i].y && before[i].part == after[i].part)
            << m << " " << i;
      }
    }
    // Shows that the wider cover took effect; otherwise MAP32 would keep its starts simply by
    // being left alone.
    EXPECT_NE(parts_of(map_things(map32)), parts_of(original[static_cast<size_t>(map32)])) << "MAP32 changes";
  }
  mix::set_map_cover(mix::kMaxMaps);
}


}  // namespace
}  // namespace engtest
