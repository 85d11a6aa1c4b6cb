// The title row, the disclaimer box, the drive list and what start-up
// loads, each on its own.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "engine/mixlot.h"
#include "pages/filelist.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "shell/resources.h"
#include "app/startup.h"
#include "session_fixture.h"

namespace toptest {

namespace {

std::string row_text(int row, int from, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(pc::con_char_at(from + i, row));
  return s;
}

TEST_F(Session, TitleFrameFillsTheTopAndBottomRows) {
  for (int rows : {50, 25}) {
    pc::con_attr(0x07);
    pc::con_clear();
    mix::shell.screen_rows = rows;
    mix::title_frame();
    EXPECT_EQ(row_text(1, 1, 34), " MIXLOT v3.0 - DOOM Item Mixloter ");
    for (int col = 1; col <= 80; ++col) {
      EXPECT_EQ(pc::con_attr_at(col, 1), 0x4F) << col;
      EXPECT_EQ(pc::con_attr_at(col, rows), 0x4E) << col;
    }
    EXPECT_EQ(pc::con_char_at(1, rows), ' ');
    EXPECT_NE(row_text(rows, 1, 80), std::string(80, ' '));
    // Nothing scrolled: the row above the banner is still blank.
    EXPECT_EQ(row_text(rows - 1, 1, 80), std::string(80, ' '));
    EXPECT_EQ(pc::con_attr_at(1, rows - 1), 0x07);
  }
}

// A generator state whose next two draws are r1 and r2, found by search.
uint32_t state_drawing(bool high) {
  uint32_t best = 0;
  int best_score = -1;
  for (uint32_t s = 0; s < 200000; ++s) {
    mix::rng_set_state(s);
    int a = mix::rng_next(), b = mix::rng_next();
    int score = high ? a + b : 65534 - a - b;
    if (score > best_score) best_score = score, best = s;
  }
  return best;
}

TEST_F(Session, DisclaimerBoxStaysInsideTheScreenAndLeavesNoTrace) {
  start_to_loop();
  for (uint32_t state : {state_drawing(true), state_drawing(false), 12345u}) {
    // A screen full of different cells, to see what the box restores.
    for (int row = 1; row <= 50; ++row)
      for (int col = 1; col <= 80; ++col) {
        pc::con_set_char(col, row, static_cast<uint8_t>('A' + (col + row) % 26));
        pc::con_set_attr(col, row, static_cast<uint8_t>(col * 3 + row));
      }
    std::vector<uint8_t> before(pc::con_cells(), pc::con_cells() + 80 * 50 * 2);
    mix::rng_set_state(state);
    uint32_t r1 = mix::rng_next(), r2 = mix::rng_next();
    int left = static_cast<int>(r1 * 43 / 32768 + 1), top = static_cast<int>(r2 * 34 / 32768 + 1);
    mix::rng_set_state(state);
    hb.move(1, 50).key(' ');
    mix::splash();
    ASSERT_LE(left + 36, 79);
    ASSERT_LE(top + 15, 49);
    // While it waited, the screen showed the box and its shadow.
    EXPECT_TRUE(shows(3, left, top, true)) << state;
    for (int row = top + 1; row <= top + 15; ++row) {
      EXPECT_EQ(hb.shown_char(left + 36, row), 177) << row;
      EXPECT_EQ(hb.shown_attr(left + 36, row), 0x08) << row;
    }
    EXPECT_EQ(hb.shown_char(left + 1, top + 15), 177);
    EXPECT_EQ(hb.shown_char(left, top + 15), before[2 * ((top + 14) * 80 + left - 1)]);
    // Afterwards the cells are as they were.
    std::vector<uint8_t> after(pc::con_cells(), pc::con_cells() + 80 * 50 * 2);
    EXPECT_EQ(after, before) << state;
    hb = pc::HeadlessBackend();
  }
  release();
}

TEST_F(Session, DriveListHoldsTheOneDriveC) {
  mix::last_drive = 7;
  mix::build_drive_list();
  EXPECT_EQ(std::string(mix::file_list[0].name.data()), " [C:]");
  EXPECT_EQ(mix::last_drive, 0);
  EXPECT_EQ(mix::file_list[1].name[0], '\0');
}

TEST(DrivePath, TheOneTreeIsDriveC) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "C:"}, {"/home", "C:\\home"}, {"/home/u/play", "C:\\home\\u\\play"}, {"play", "play"}, {"", ""},
  };
  for (auto [posix, dos] : cases) EXPECT_EQ(mix::drive_path(posix), dos) << posix;
}

TEST_F(Session, BrowsingStartsInTheCurrentDirectory) {
  user.key('a').key('b').key(27).key('c');
  EXPECT_EQ(run_program({"mixlot"}), 0);
  std::string want = mix::drive_path(pc::current_dir()).substr(0, 79);
  EXPECT_EQ(mix::shell.browse_dir, want);
  EXPECT_EQ(want.rfind("C:\\", 0), 0u) << want;
}

TEST_F(Session, LoadingSetsTheStartingState) {
  mix::opt_cursor = 5;
  mix::parts_cursor = 9;
  mix::runstate.runstats[3] = 77;
  mix::cfg.custom_edit[4] = mix::CustomEntry{0, 9};
  mix::cfg.options_edit.factor = 50;
  mix::startup_load();
  EXPECT_EQ(mix::opt_cursor, 0);
  EXPECT_EQ(mix::parts_cursor, 0);
  EXPECT_EQ(mix::runstate.runstats[3], 0u);
  for (const mix::CustomEntry& c : mix::cfg.custom_edit) {
    EXPECT_EQ(c.on, 1);
    EXPECT_EQ(c.weight, 1);
  }
  EXPECT_EQ(mix::cfg.options_edit.factor, 0);
  EXPECT_EQ(mix::last_drive, 0);
  // DEFAULT.MXL gave the default list: one Part for each record of the WAD.
  EXPECT_EQ(mix::defaultlist_count(), wad_parts(small_wad().bytes()).size());
  EXPECT_EQ(mix::defaultlist_at(1), 3004);
  EXPECT_EQ(mix::wad.map_count, 2);
  EXPECT_GE(mix::res.handle, 0);
  EXPECT_GE(mix::wad.handle, 0);
  release();
}

TEST_F(Session, ConfigurationWithoutTheMagicKeepsAnEmptyList) {
  std::vector<uint8_t> bad = tiny_config({3004, 3004, 3004});
  bad[0] = 'X';
  mixtest::write_file(dir.file("DEFAULT.MXL"), bad);
  mix::startup_load();
  // The first block holds no Parts, so a run keeps each record's own.
  EXPECT_EQ(mix::defaultlist_count(), 0u);
  EXPECT_NE(mix::cfg.defaultlist, nullptr);
  release();
}

}  // namespace

}  // namespace toptest
