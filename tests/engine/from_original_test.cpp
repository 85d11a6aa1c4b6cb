// Randomizing runs that start from the maps as the configuration file
// recorded them: the result depends on the seed, the options and the
// original WAD alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/catalogue.h"
#include "engine/mixlot.h"
#include "engine/option_bits.h"
#include "engine/run.h"
#include "engine_fixture.h"
#include "pages/run_screen.h"
#include "platform/files.h"
#include "shell/log.h"
#include "shell/fatal.h"
#include "shell/nav.h"
#include "support/fatal_catcher.h"
#include "wad/wad.h"

namespace engtest {
namespace {

class FromOriginalTest : public EngineTest {
 protected:
  // Three maps with keys, starts and teleporter destinations, so that the
  // swap has something to move and the list something to draw keys over.
  static mixtest::WadBuilder maps() {
    mixtest::WadBuilder b;
    b.map("E1M1", things({1, 3001, 3004, 2007, 14, 13, 30, 5, 2011, 14, 3002}));
    b.map("E1M2", things({1, 9, 3005, 2011, 2012, 14, 2, 2035, 58, 6, 40}));
    b.map("E1M3", things({1, 14, 3001, 2048, 2014}));
    return b;
  }
  // DEFAULT.MXL of the WAD as it is now, loaded as at start-up.
  void record(int model) {
    mix::write_config_file("DEFAULT.MXL", model);
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    mix::config_path = "DEFAULT.MXL";
  }
  void randomize(uint16_t seed, bool from_original) {
    mix::nav.seed = seed;
    mix::nav.restore_run = false;
    mix::cfg.choices.from_original = from_original;
    ASSERT_EQ(start_run(), mix::RunOutcome::Done);
  }
  std::vector<uint8_t> wad_bytes() const { return whole_file(dir.file("DOOM.WAD")); }
  // The WAD as the test began, put back in place of DOOM.WAD.
  void untouched(const std::vector<uint8_t>& bytes) {
    mix::close_wad();
    mixtest::write_file(dir.file("DOOM.WAD"), bytes);
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
  }
  uint32_t protected_things() const {
    uint32_t n = 0;
    for (int m = 0; m < mix::wad.map_count; ++m)
      for (const mix::ThingRec& r : map_things(m)) n += mix::protected_part(r.part, mix::find_part(r.part).group);
    return n;
  }
};

struct OptionCase {
  const char* name;
  uint16_t retain, special, maximum_bits;
  int16_t factor;
};
// The swap moves whole records: only a HUGE file gives their places back.
constexpr OptionCase kPlain{"plain", 0, 0, 0, 0};
constexpr OptionCase kBusy{"retain, promotion, factor, maximum", 0x08, 0x08 | 0x10, 0x01, 40};
constexpr OptionCase kSwap{"keys and starts swapped, fit mode", 0, 0x01 | 0x02 | 0x20, 0, 0};

void set_options(const OptionCase& c) {
  mix::Options& o = mix::cfg.options_edit;
  o.retain_bits = c.retain;
  o.special_bits = c.special;
  o.maximum_bits = c.maximum_bits;
  o.maximum = {1, 0, 0, 0, 0, 0};
  o.factor = c.factor;
}

TEST_F(FromOriginalTest, SameSeedAfterOtherRunsGivesTheWadOfAnUntouchedRun) {
  struct Case {
    int model;
    OptionCase options;
  };
  const Case cases[] = {{mix::kSaveHuge, kPlain}, {mix::kSaveHuge, kBusy}, {mix::kSaveHuge, kSwap},
                        {mix::kSaveTiny, kPlain}, {mix::kSaveTiny, kBusy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model == mix::kSaveHuge ? "HUGE, " : "TINY, ") + c.options.name);
    use_wad(maps());
    const std::vector<uint8_t> original = wad_bytes();
    record(c.model);
    set_options(c.options);
    randomize(1234, true);
    const std::vector<uint8_t> first = wad_bytes();
    ASSERT_NE(first, original);
    randomize(99, true);
    ASSERT_NE(wad_bytes(), first);
    randomize(1234, true);
    EXPECT_EQ(wad_bytes(), first);
    EXPECT_TRUE(last_run.from_original);
    // Once more: the WAD already holds what the run makes, nothing changes.
    randomize(1234, true);
    EXPECT_EQ(wad_bytes(), first);
    EXPECT_EQ(last_run.changed, std::vector<bool>(3, false));
    EXPECT_EQ(last_run.maps_taken_back, 3u);
    TearDown();
    SetUp();
  }
}

TEST_F(FromOriginalTest, FirstRunOnAnUntouchedWadIsTheSameOnOrOff) {
  const int models[] = {mix::kSaveHuge, mix::kSaveTiny};
  const OptionCase options[] = {kPlain, kBusy, kSwap};
  for (int model : models) {
    for (const OptionCase& o : options) {
      SCOPED_TRACE(std::string(model == mix::kSaveHuge ? "HUGE, " : "TINY, ") + o.name);
      use_wad(maps());
      const std::vector<uint8_t> original = wad_bytes();
      record(model);
      set_options(o);
      randomize(4321, false);
      const std::vector<uint8_t> off = wad_bytes();
      const std::vector<bool> changed_off = last_run.changed;
      untouched(original);
      randomize(4321, true);
      EXPECT_EQ(wad_bytes(), off);
      EXPECT_EQ(last_run.changed, changed_off);
      EXPECT_EQ(last_run.maps_taken_back, 0u);
      TearDown();
      SetUp();
    }
  }
}

TEST_F(FromOriginalTest, TinyFileGivesPartsBackAndLeavesPlaces) {
  use_wad(maps());
  record(mix::kSaveTiny);
  // A run that drew keys only, and swapped the keys with destinations.
  only_parts({{5, 1}});
  set_options(kSwap);
  randomize(7, false);
  const std::vector<mix::ThingRec> moved = map_things(1);
  // Now only Former Humans: a record drawn a key by that run is drawn again.
  only_parts({{3004, 1}});
  set_options(kPlain);
  for (bool from_original : {false, true}) {
    SCOPED_TRACE(from_original ? "from the list" : "as the WAD is");
    untouched(whole_file(dir.file("DOOM.WAD")));
    std::vector<uint8_t> keep = wad_bytes();
    randomize(8, from_original);
    const std::vector<mix::ThingRec> got = map_things(1);
    int kept_keys = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const uint16_t recorded = mix::defaultlist_at(static_cast<uint32_t>(11 + i));  // map 1 starts at 11
      const bool was_protected = mix::protected_part(recorded, mix::find_part(recorded).group);
      if (from_original) {
        EXPECT_EQ(got[i].part, was_protected ? recorded : 3004) << i;
      }
      kept_keys += got[i].part == 5 && recorded != 5;
      // The places are the WAD's: a TINY file has none.
      EXPECT_EQ(got[i].x, moved[i].x) << i;
    }
    EXPECT_EQ(kept_keys > 0, !from_original);
    untouched(keep);
  }
}

TEST_F(FromOriginalTest, ManyRunsLeaveNoMoreProtectedThingsThanOne) {
  use_wad(maps());
  const std::vector<uint8_t> original = wad_bytes();
  const uint32_t at_start = protected_things();
  record(mix::kSaveHuge);
  // The list draws keys: each run adds its own, and off they pile up.
  for (uint16_t seed = 0; seed < 30; ++seed) randomize(seed, false);
  const uint32_t piled = protected_things();
  untouched(original);
  for (uint16_t seed = 0; seed < 100; ++seed) randomize(seed, true);
  const std::vector<uint8_t> after = wad_bytes();
  const uint32_t kept = protected_things();
  untouched(original);
  randomize(99, false);
  EXPECT_EQ(after, wad_bytes());
  EXPECT_EQ(kept, protected_things());
  EXPECT_GT(piled, kept) << at_start << " at the start";
}

// A file that does not fit the WAD: the run goes on as without it and
// says why, on the status line, in the notes and in the debug log.
TEST_F(FromOriginalTest, FileThatDoesNotFitRunsAsToday) {
  struct Case {
    const char* name;
    int model;
    void (*spoil)();
    const char* why;
  };
  const Case cases[] = {
      {"HUGE, a map more in the WAD", mix::kSaveHuge,
       [] {
         mixtest::WadBuilder b = maps();
         b.map("E1M4", things({1, 14}));
         b.write("DOOM.WAD");
       },
       "it holds 3 maps, the WAD 4"},
      {"TINY, a map with another number of things", mix::kSaveTiny,
       [] {
         mixtest::WadBuilder b;
         b.map("E1M1", things({1, 3001, 3004, 2007, 14, 13, 30, 5, 2011, 14, 3002}));
         b.map("E1M2", things({1, 9, 3005, 2011, 2012, 14, 2, 2035, 58, 6}));
         b.map("E1M3", things({1, 14, 3001, 2048, 2014}));
         b.write("DOOM.WAD");
       },
       "map 2 has 11 things there and 10 in the WAD"},
      {"HUGE, cut short", mix::kSaveHuge,
       [] { std::filesystem::resize_file("DEFAULT.MXL", std::filesystem::file_size("DEFAULT.MXL") - 10); },
       "it holds 1142 bytes, but its section table asks for 1152"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_wad(maps());
    record(c.model);
    mix::close_wad();
    c.spoil();
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    ASSERT_EQ(mix::fill_deflist("DEFAULT.MXL"), 1);
    randomize(55, false);
    const std::vector<uint8_t> once = wad_bytes();
    randomize(56, false);
    const std::vector<uint8_t> as_today = wad_bytes();
    // Again from the first run's WAD, with the start asked for.
    untouched(once);
    ASSERT_TRUE(mix::log_open());
    randomize(56, true);
    mix::log_close();
    EXPECT_EQ(wad_bytes(), as_today);
    EXPECT_FALSE(last_run.from_original);
    const std::string note = std::string("The maps are randomized as they are, not as 'DEFAULT.MXL' recorded them: ") + c.why;
    EXPECT_EQ(last_run.notes, std::vector<std::string>{note});
    EXPECT_EQ(status_line(), mix::kNotFromOriginalStatus);
    EXPECT_NE(log_text().find(note + "\n"), std::string::npos) << log_text();
    TearDown();
    SetUp();
  }
}

TEST_F(FromOriginalTest, RestoreAfterItGivesTheRecordedMapsBack) {
  use_wad(maps());
  const std::vector<uint8_t> original = wad_bytes();
  record(mix::kSaveHuge);
  set_options(kSwap);
  randomize(3, false);
  randomize(4, true);
  ASSERT_NE(wad_bytes(), original);
  mix::nav.restore_run = true;
  mix::restore_mode = mix::RestoreMode::SavedBlock;
  ASSERT_EQ(start_run(), mix::RunOutcome::Done);
  EXPECT_EQ(wad_bytes(), original);
  EXPECT_FALSE(last_run.from_original) << "a restoring run has nothing to start from";
}

// The undo file of a run holds the maps as the WAD held them before it, not
// as recorded: a run undone leaves the earlier run's maps.
TEST_F(FromOriginalTest, UndoneRunLeavesTheMapsAsBeforeIt) {
  use_wad(maps());
  record(mix::kSaveHuge);
  randomize(3, false);
  const std::vector<uint8_t> before = wad_bytes();
  mix::nav.seed = 4;
  mix::cfg.choices.from_original = true;
  mix::RunRequest request = mix::page_run_request();
  ASSERT_TRUE(request.from_original);
  // A fatal error after the second map: the run is undone before its end.
  struct FailingView : mix::RunView {
    void status(std::string_view) override {}
    void map_done(int i, int, const mix::RunStats&) override {
      if (i == 1) mix::fatal_text(mix::Before::Nothing, "stop\n");
    }
    void maps_left_out(int, int, int) override {}
    void refusal(std::string_view) override {}
    void conflict() override {}
    void finished() override {}
  } view;
  request.view = &view;
  const std::string fatal = mixtest::fatal_output([&] { mix::startmixlot(request); });
  EXPECT_NE(fatal.find("stop\n"), std::string::npos) << fatal;
  EXPECT_EQ(wad_bytes(), before);
}

// Freedoom's WAD with its default list (every part on, the keys too).
class FromOriginalFreedoomTest : public FromOriginalTest {
 protected:
  void SetUp() override {
    FromOriginalTest::SetUp();
    iwad = mixtest::freedoom1_path();
    if (iwad.empty()) GTEST_SKIP() << "Freedoom's WAD is not installed";
    std::filesystem::copy_file(iwad, dir.file("DOOM.WAD"));
    mix::open_wad("DOOM.WAD");
    mix::find_sections();
    record(mix::kSaveHuge);
  }
  std::string iwad;
};

TEST_F(FromOriginalFreedoomTest, SeedThenAnotherThenItAgainIsTheUntouchedRun) {
  randomize(1234, true);
  const std::vector<uint8_t> first = wad_bytes();
  randomize(99, true);
  randomize(1234, true);
  EXPECT_EQ(wad_bytes(), first);
  // On the untouched WAD the run is the one without the start.
  untouched(whole_file(iwad));
  randomize(1234, false);
  EXPECT_EQ(wad_bytes(), first);
}

TEST_F(FromOriginalFreedoomTest, HundredRunsLeaveWhatOneLeaves) {
  const uint32_t at_start = protected_things();
  for (uint16_t seed = 1; seed <= 100; ++seed) randomize(seed, true);
  const uint32_t after = protected_things();
  const std::vector<uint8_t> bytes = wad_bytes();
  untouched(whole_file(iwad));
  randomize(100, true);
  EXPECT_EQ(wad_bytes(), bytes);
  EXPECT_EQ(protected_things(), after);
  std::printf("protected things: %u untouched, %u after 100 runs (the last run's own keys included)\n", at_start,
              after);
}

}  // namespace
}  // namespace engtest
