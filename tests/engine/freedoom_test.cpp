// Whole runs over Freedoom's WAD: what a run writes comes back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "shell/nav.h"

namespace engtest {
namespace {

class FreedoomTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    iwad = mixtest::freedoom1_path();
    if (iwad.empty()) GTEST_SKIP() << "Freedoom's WAD is not installed";
    std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"));
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    mix::write_config_file("ORIG.MXL", mix::kSaveHuge);
    mix::write_config_file("DEFAULT.MXL", mix::kSaveTiny);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
  }
  void busy_options() {
    mix::Options& o = mix::cfg.options_edit;
    o.retain_bits = 0x02 | 0x10;
    o.special_bits = 0x1F;
    o.factor = 40;
    o.maximum_bits = 0x01 | 0x04 | 0x08;
    o.maximum = {5, 0, 1, 20, 0, 0};
    mix::cfg.custom_edit[static_cast<size_t>(slot_of(3001))].weight = 9;
  }
  void randomize(uint16_t seed) {
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    ASSERT_EQ(mix::startmixlot(), mix::RunOutcome::Done);
  }
  std::vector<uint8_t> wad_bytes() const { return whole_file(dir.file("DOOM.WAD")); }
  std::string iwad;
};

TEST_F(FreedoomTest, HugeRestoreGivesTheOriginalFileBack) {
  ASSERT_EQ(mix::wad.map_count, 30);
  busy_options();
  randomize(1234);
  std::vector<uint8_t> original = whole_file(iwad);
  ASSERT_NE(wad_bytes(), original);
  mix::config_path = "ORIG.MXL";
  mix::restore_mode = 1;
  mix::nav.restore_run = true;
  mix::startmixlot();
  EXPECT_EQ(wad_bytes(), original);
}

TEST_F(FreedoomTest, TinyRestoreGivesEveryRecordItsPart) {
  busy_options();
  std::vector<std::vector<uint16_t>> before;
  for (int m = 0; m < 30; ++m) before.push_back(parts_of(map_things(m)));
  randomize(77);
  int changed = 0;
  for (int m = 0; m < 30; ++m) changed += parts_of(map_things(m)) != before[static_cast<size_t>(m)];
  EXPECT_EQ(changed, 30);
  mix::restore_mode = 2;
  mix::nav.restore_run = true;
  mix::startmixlot();
  for (int m = 0; m < 30; ++m) EXPECT_EQ(parts_of(map_things(m)), before[static_cast<size_t>(m)]) << m;
  EXPECT_EQ(mix::runstate.recbase, 11100u);
}

TEST_F(FreedoomTest, SameSeedTwiceGivesTheSameFile) {
  busy_options();
  mix::Options opts = mix::cfg.options_edit;
  randomize(9999);
  std::vector<uint8_t> first = wad_bytes();
  mix::close_wad();
  std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"), std::filesystem::copy_options::overwrite_existing);
  mix::open_wad("DOOM.WAD");
  mix::find_sections();
  EXPECT_EQ(mix::cfg.options_edit.maximum, opts.maximum) << "the maxima come back after every map";
  randomize(9999);
  EXPECT_EQ(wad_bytes(), first);
}

}  // namespace
}  // namespace engtest
