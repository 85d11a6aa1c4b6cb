// Page 2, the custom part list: the list and its three highlights after
// every kind of move, the changes of entries, and the ways out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "engine/catalogue.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "session_fixture.h"
#include "support/term_emulator.h"
#include "ui/ui.h"

namespace toptest {

namespace {

// Character codes for key(); the constants below are scan codes for scan().
constexpr uint8_t kTab = 9, kEsc = 27;
constexpr uint8_t kF1 = pc::kScanF1, kF5 = 0x3F, kF8 = pc::kScanF1 + 7, kAltN = 0x31, kAltF = 0x21;
constexpr uint8_t kUp = pc::kScanUp, kDown = pc::kScanDown, kPgUp = pc::kScanPgUp, kPgDn = pc::kScanPgDn;
// The order is that of the group panel: entry k belongs to screen row 33 + k, so reordering the
// table would check the wrong rows.
constexpr uint16_t kGroupBits[9] = {mix::GRP_DECOR,  mix::GRP_AMMO,   mix::GRP_ARMOUR,  mix::GRP_GORE,  mix::GRP_MONSTER,
                                    mix::GRP_BOSS,   mix::GRP_HEALTH, mix::GRP_POWERUP, mix::GRP_WEAPON};

std::string text_at(int col, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(pc::con_char_at(col + i, row));
  return s;
}

// Builds the 42 characters expected in columns 6 to 47: three for the state, three for a divider,
// three for the weight, three more, then 30 for the name. The name therefore starts at offset 12,
// which is column 18.
std::string list_row(int i) {
  const mix::CustomEntry& e = mix::cfg.custom_edit[static_cast<size_t>(i)];
  char buf[64];
  // Only a value of exactly 1 reads as ON; a stored 5 counts as OFF. The blank after each \xB3
  // also ends the hex escape.
  std::snprintf(buf, sizeof buf, "%-3s \xB3 %3d \xB3 %-30s", e.on == 1 ? "ON" : "OFF", e.weight,
                mix::slot_entry(i).name.data());
  return buf;
}

// A test sets the entries and the cursor row, queues input, runs the page with stays(), and hands
// the expected cursor and top to expect_screen(). That compares the list, its scroll bar and the
// group marks with the configuration and the backdrop, so a highlight left behind by an earlier
// move is noticed.
class Page2 : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    start_to_loop();
    mix::nav.page = 2;
    // The untouched backdrop is kept because the highlights are XORed onto its colours and the
    // expected attributes are worked out from it.
    img = image(10);
  }
  void TearDown() override {
    release();
    Session::TearDown();
  }
  // Row 5, column 1 is the image's first cell. Column 6 of row 11 is cell 6 * 80 + 5 = 485, so its
  // character is byte 970 and its attribute byte 971.
  uint8_t img_char(int col, int row) const { return img[2 * static_cast<size_t>((row - 5) * 80 + col - 1)]; }
  uint8_t img_attr(int col, int row) const { return img[2 * static_cast<size_t>((row - 5) * 80 + col - 1) + 1]; }
  // True if the page was still waiting when the script ran out, false if it returned by itself.
  bool stays() {
    user.wait();
    try {
      mix::page2();
    } catch (const pc::ScriptExhausted&) {
      return true;
    }
    // What the script still holds (a release the page did not wait for)
    // is played out, as the main menu loop's waits would.
    while (!hb.script_done()) mix::pointer_read();
    return false;
  }
  // The page signals that PgUp or PgDn has nowhere to go with a 300 Hz tone. Tones add up until
  // the backend is replaced.
  bool dropped() const {
    for (const pc::Tone& t : hb.tones())
      if (t.hz == 300) return true;
    return false;
  }
  // The list from entry top, the cursor bar on row cursor, the thumb and the
  // group marks of the selected entry, and nothing else changed.
  void expect_screen(int cursor, int top) {
    SCOPED_TRACE("cursor row " + std::to_string(cursor) + ", top " + std::to_string(top));
    // The kept cursor is a row of the window, 0 to 30, and not an index into the list.
    EXPECT_EQ(mix::parts_cursor, cursor);
    // The selected entry is the window row plus the first entry shown: row 30 with top 59 is entry
    // 89, the last of 90.
    int sel = cursor + top;
    for (int r = 0; r < 31; ++r) {
      int row = 11 + r;
      // The bar flips 0x20 in columns 5 to 48, swaps the frame characters in columns 4 and 50 for
      // pointers, and flips the lowest colour bit in column 4. All other rows must show none of
      // this.
      bool bar = r == cursor;
      EXPECT_EQ(text_at(6, row, 42), list_row(top + r)) << row;
      for (int c = 5; c <= 48; ++c)
        ASSERT_EQ(pc::con_attr_at(c, row), (c >= 6 && c <= 47 ? 0x5F : img_attr(c, row)) ^ (bar ? 0x20 : 0)) << c << "," << row;
      EXPECT_EQ(pc::con_char_at(4, row), bar ? 0x11 : 0xB3) << row;
      EXPECT_EQ(pc::con_char_at(50, row), bar ? 0x10 : 0xB3) << row;
      EXPECT_EQ(pc::con_attr_at(4, row), img_attr(4, row) ^ (bar ? 1 : 0)) << row;
    }
    // The percentage is truncated before it is scaled, so the order of the divisions matters.
    // Entry 89 of 90 gives 98, then 98 * 29 / 100 = 28, hence row 40; entry 0 gives row 12. Rows
    // 11 and 41 hold the arrows.
    int thumb = 12 + ((sel * 100 / mix::slot_count()) * 29 / 100);
    for (int row = 11; row <= 41; ++row)
      EXPECT_EQ(pc::con_char_at(49, row), row == thumb ? 0xB2 : img_char(49, row)) << "scroll bar row " << row;
    uint16_t g = mix::slot_entry(sel).group;
    for (int k = 0; k < 9; ++k) {
      int row = 33 + k;
      // A group the entry belongs to lights columns 66 to 68, any other lights 72 to 74. The three
      // columns between keep the image's colour.
      bool yes = (g & kGroupBits[k]) != 0;
      for (int c = 66; c <= 74; ++c)
        EXPECT_EQ(pc::con_attr_at(c, row),
                  img_attr(c, row) ^ (((yes && c <= 68) || (!yes && c >= 72)) ? 0x20 : 0))
            << c << "," << row;
    }
  }
  // The maps start-up read, marked MAPnn: a DOOM II WAD.
  void mark_doom2() {
    // Without a map no marker would be renamed and the DOOM II cases would quietly test the DOOM
    // list.
    ASSERT_GT(mix::wad.map_count, 0);
    for (int m = 0; m < mix::wad.map_count; ++m) {
      std::string name = "MAP0" + std::to_string(m + 1);
      // The marker is emptied first so that no character of the old name remains behind the new
      // one.
      mix::wad.marker[static_cast<size_t>(m)] = {};
      std::copy(name.begin(), name.end(), mix::wad.marker[static_cast<size_t>(m)].begin());
    }
  }
  std::vector<uint8_t> img;
};

TEST_F(Page2, EntryShowsTheTopOfTheListAndTheKeptCursorRow) {
  mix::parts_cursor = 12;
  ASSERT_TRUE(stays());
  expect_screen(12, 0);
  // The list's text and frame are the image's outside what the page writes.
  for (int row = 5; row <= 43; ++row)
    for (int col = 51; col <= 80; ++col) {
      // These cells hold the group marks, which expect_screen() has already compared.
      if (row >= 33 && row <= 41 && col >= 66 && col <= 74) continue;
      EXPECT_EQ(pc::con_char_at(col, row), img_char(col, row)) << col << "," << row;
      EXPECT_EQ(pc::con_attr_at(col, row), img_attr(col, row)) << col << "," << row;
    }
}

// With 31 rows shown, the last possible top is 90 - 31 = 59, or 112 - 31 = 81 for DOOM II. A page
// step moves the top by 30 and keeps the cursor row, so entry 5 becomes entry 35. A step that
// would go too far lands on the last entry, row 30 of the last top; going back too far lands on
// entry 0.
TEST_F(Page2, CursorMoves) {
  struct Case {
    const char* what;
    int cursor;                  // on entry; the top is always 0
    std::vector<uint8_t> keys;  // scan codes
    int cursor_after, top_after;
    // True if the case must sound the tone for a page key that cannot move.
    bool drop;
    bool doom2 = false;  // the WAD's maps marked MAPnn from here on
  } cases[] = {
      {"Up on the first entry wraps to the last", 0, {kUp}, 30, 59, false},
      {"Down on the last entry wraps to the first", 30, {kPgDn, kDown}, 0, 0, false},
      {"Down at the bottom row scrolls", 30, {kDown}, 30, 1, false},
      {"Up at the top row scrolls back", 30, {kDown, kDown, kUp, kUp, kUp}, 27, 2, false},
      {"Up at the top row with the top at 1", 0, {kPgDn, kUp}, 0, 29, false},
      {"PgDn from index 5", 5, {kPgDn}, 5, 30, false},
      {"PgDn from index 35 to the last", 5, {kPgDn, kPgDn}, 30, 59, false},
      {"PgDn on the last entry", 30, {kPgDn, kPgDn}, 30, 59, true},
      {"PgUp from top 59 keeps the cursor row", 10, {kPgDn, kPgDn, kPgUp}, 30, 29, false},
      {"PgUp from top 29 to index 0", 10, {kPgDn, kPgDn, kPgUp, kPgUp}, 0, 0, false},
      {"PgUp from top 30 to index 0", 5, {kPgDn, kPgUp}, 0, 0, false},
      {"PgUp on the first entry", 0, {kPgUp}, 0, 0, true},
      // DOOM II's 22 entries below DOOM's 90.
      {"DOOM II: Up on the first entry wraps to the last", 0, {kUp}, 30, 81, false, true},
      {"DOOM II: PgDn twice from index 5", 5, {kPgDn, kPgDn}, 5, 60, false, true},
      {"DOOM II: PgDn thrice to the last", 5, {kPgDn, kPgDn, kPgDn}, 30, 81, false, true},
      {"DOOM II: Down on the last entry wraps to the first", 0, {kUp, kDown}, 0, 0, false, true},
      {"DOOM II: PgUp from the last", 10, {kPgDn, kPgDn, kPgDn, kPgUp}, 30, 51, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing turns the maps back into DOOM's, so cases with this flag have to stay at the end of
    // the table.
    if (c.doom2) mark_doom2();
    mix::parts_cursor = c.cursor;
    for (uint8_t k : c.keys) user.scan(k);
    ASSERT_TRUE(stays());
    expect_screen(c.cursor_after, c.top_after);
    EXPECT_EQ(dropped(), c.drop);
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Page2, DoomTwoWadListsItsPartsBelowDooms) {
  mark_doom2();
  ASSERT_TRUE(mix::doom2_parts());
  ASSERT_EQ(mix::slot_count(), 112);
  mix::parts_cursor = 0;
  // The wrap from the first entry lands on entry 111, shown on row 41 with the top at 81. That
  // puts entry 90, the first of DOOM II's own, on row 20.
  user.scan(kUp);
  ASSERT_TRUE(stays());
  EXPECT_EQ(text_at(18, 41, 14), "Pool of Brains");
  EXPECT_EQ(text_at(18, 11 + 90 - 81, 11), "Chaingunner");
  hb = pc::HeadlessBackend();
  // All off reaches DOOM II's entries; the jump to the end shows them.
  user.scan(kAltF).click(49, 40);
  ASSERT_TRUE(stays());
  for (int s = 0; s < 112; ++s) EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(s)].on, 0) << s;
  expect_screen(30, 81);
}

TEST_F(Page2, DoomWadLeavesDoomTwoSlotsAlone) {
  // All off and the random fill work on the 90 entries shown.
  ASSERT_FALSE(mix::doom2_parts());
  // All off would set the flag to 0 and the fill would draw new values, so entries still holding 1
  // and 1 were reached by neither.
  user.scan(kAltF).scan(kF5);
  ASSERT_TRUE(stays());
  for (int s = 90; s < 112; ++s) {
    EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(s)].on, 1) << s;
    EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(s)].weight, 1) << s;
  }
}

TEST_F(Page2, ScrollBarJumpsAndArrows) {
  struct Case {
    const char* what;
    int cursor;
    std::function<void(Person&)> script;
    // The jump keeps the cursor row and changes only the top. Row 39 works out as 86 * 90 / 100 =
    // 77, past the last top, so 59 is expected. A value of -1 means the top depends on how many
    // steps fit into the hold.
    int top_after;
  } cases[] = {
      {"row 12 shows from entry 0", 7, [](Person& p) { p.click(49, 12); }, 0},
      {"row 40 from entry 59", 7, [](Person& p) { p.click(49, 40); }, 59},
      {"row 26", 7, [](Person& p) { p.click(49, 26); }, 45},
      {"row 39", 3, [](Person& p) { p.click(49, 39); }, 86 * 90 / 100 > 59 ? 59 : 86 * 90 / 100},
      {"held down arrow scrolls on", 30, [](Person& p) { p.hb.pause(200).press(49, 41).pause(400).release(49, 41); },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mix::parts_cursor = c.cursor;
    c.script(user);
    ASSERT_TRUE(stays());
    if (c.top_after >= 0) {
      expect_screen(c.cursor, c.top_after);
    } else {
      // Several steps while held, each a whole move.
      std::string first = text_at(18, 11, 30);
      // The top is found by comparing the name on the first row with each entry that can stand
      // there; expect_screen() then confirms the rest of the screen for it.
      int top = -1;
      for (int t = 0; t <= 59; ++t)
        if (list_row(t).substr(12) == first) top = t;
      // More than three steps show that the arrow repeats while held and does not act just once.
      EXPECT_GT(top, 3);
      expect_screen(30, top);
    }
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Page2, ClicksOnTheListAndItsStepCells) {
  // Entry 3 starts at the upper weight limit and entry 5 at the lower one, so a step in the wrong
  // direction must have no effect.
  mix::cfg.custom_edit[3].weight = 30;
  mix::cfg.custom_edit[5].weight = 1;
  struct Case {
    const char* what;
    int cursor;
    int col, row;
    int cursor_after;
    int entry;
    int on, weight;  // of that entry after
  } cases[] = {
      {"a click on the cursor row toggles it", 3, 20, 14, 3, 3, 0, 30},
      {"again", 3, 5, 14, 3, 3, 1, 30},
      {"a click on another row only moves there", 3, 48, 16, 5, 5, 1, 1},
      {"column 50 of the cursor row at 30", 3, 50, 14, 3, 3, 1, 30},
      {"column 4 of the cursor row", 3, 4, 14, 3, 3, 1, 29},
      {"column 50 of the cursor row", 5, 50, 16, 5, 5, 1, 2},
      {"column 4 at weight 2", 5, 4, 16, 5, 5, 1, 1},
      {"column 4 at weight 1", 5, 4, 16, 5, 5, 1, 1},
      {"column 50 off the cursor row does nothing", 5, 50, 14, 5, 3, 1, 29},
      {"column 4 off the cursor row does nothing", 5, 4, 14, 5, 3, 1, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the cursor is put back; the entries carry over. The second case undoes the toggle of
    // the first, and later ones count on the weight of 29 left by the step down, so the order of
    // the table matters.
    mix::parts_cursor = c.cursor;
    user.click(c.col, c.row);
    ASSERT_TRUE(stays());
    expect_screen(c.cursor_after, 0);
    EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(c.entry)].on, c.on);
    EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(c.entry)].weight, c.weight);
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Page2, KeysChangeEntries) {
  // Values a file may hold: shown as read, stepped only towards 1..30.
  mix::cfg.custom_edit[0] = {5, 45};
  mix::cfg.custom_edit[1] = {0, 0};
  mix::parts_cursor = 0;
  // Entry 0 goes from state 5 to 0 and from weight 45 to 44, not straight to 30. Entry 1 goes from
  // 0 to 1 in both.
  user.key(' ').scan(pc::kScanLeft).scan(kDown).scan(pc::kScanRight).key(' ');
  ASSERT_TRUE(stays());
  expect_screen(1, 0);
  EXPECT_EQ(mix::cfg.custom_edit[0].on, 0);
  EXPECT_EQ(mix::cfg.custom_edit[0].weight, 44);
  EXPECT_EQ(mix::cfg.custom_edit[1].on, 1);
  EXPECT_EQ(mix::cfg.custom_edit[1].weight, 1);

  hb = pc::HeadlessBackend();
  user.scan(kAltF);
  ASSERT_TRUE(stays());
  for (int i = 0; i < 90; ++i) EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(i)].on, 0);
  for (int row = 11; row <= 41; ++row) EXPECT_EQ(text_at(6, row, 3), "OFF");
  expect_screen(1, 0);

  hb = pc::HeadlessBackend();
  user.click(58, 27);
  ASSERT_TRUE(stays());
  for (int row = 11; row <= 41; ++row) EXPECT_EQ(text_at(6, row, 3), "ON ");
  user.click(75, 28).click(54, 26);
  ASSERT_TRUE(stays());
  for (int i = 0; i < 90; ++i) EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(i)].on, 1);
  hb = pc::HeadlessBackend();
  // All off comes first so that Alt+N has something to change.
  user.scan(kAltF).scan(kAltN);
  ASSERT_TRUE(stays());
  for (int i = 0; i < 90; ++i) EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(i)].on, 1);
  expect_screen(1, 0);
}

TEST_F(Page2, RandomFillDrawsOnThenWeightForEachEntry) {
  // Repeats the page's draws in the same order: for every entry the state, then the weight, which
  // makes 180 draws a fill. Later fills overwrite earlier ones, but the earlier draws still have
  // to be made to reach the right place in the sequence.
  auto expected = [](uint16_t seed, int fills) {
    mix::rng_seed(seed);
    std::vector<mix::CustomEntry> v(90);
    for (int f = 0; f < fills; ++f)
      for (mix::CustomEntry& e : v) {
        // A draw below 16384 gives 0 and the rest give 1.
        e.on = static_cast<uint8_t>(mix::rng_next() * 2u / 32768u);
        // Adding 1 after the scaling gives weights 1 to 30: the highest draw, 32767, scales to 29.
        e.weight = static_cast<uint8_t>(mix::rng_next() * 30u / 32768u + 1);
      }
    return v;
  };
  std::vector<mix::CustomEntry> want = expected(321, 1);
  // Working out the expected entries used up draws from the shared generator, so it is seeded
  // again before the page runs.
  mix::rng_seed(321);
  mix::parts_cursor = 4;
  user.scan(kF5);
  ASSERT_TRUE(stays());
  for (int i = 0; i < 90; ++i) {
    EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(i)].on, want[static_cast<size_t>(i)].on) << i;
    EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(i)].weight, want[static_cast<size_t>(i)].weight) << i;
  }
  expect_screen(4, 0);

  // Held on the button: one fill after another until the release.
  hb = pc::HeadlessBackend();
  mix::rng_seed(9);
  user.hb.pause(200).press(64, 12).pause(300).release(64, 12);
  ASSERT_TRUE(stays());
  uint32_t state = mix::rng_state();
  mix::rng_seed(9);
  int fills = 0;
  // Only whole fills are replayed, so the state is met only if the page stopped between fills. The
  // limit keeps a mismatch from looping for ever.
  while (mix::rng_state() != state && fills < 1000) {
    for (int i = 0; i < 180; ++i) mix::rng_next();
    ++fills;
  }
  EXPECT_GT(fills, 2);
  want = expected(9, fills);
  for (int i = 0; i < 90; ++i) EXPECT_EQ(mix::cfg.custom_edit[static_cast<size_t>(i)].weight, want[static_cast<size_t>(i)].weight) << i;
  expect_screen(4, 0);
}

TEST_F(Page2, QueryKeyPrintsTheCursor) {
  mix::parts_cursor = 2;
  // PgDn puts the top at 30, which makes the selected entry 2 + 30 = 32; its name stands seven
  // places further on in the catalogue.
  user.scan(kPgDn).key('?');
  ASSERT_TRUE(stays());
  std::string want = "cstop[2],tval[30]," + std::string(mix::catalogue[32 + 7].name.data());
  EXPECT_EQ(text_at(6, 9, static_cast<int>(want.size())), want);
}

TEST_F(Page2, WaysOut) {
  struct Case {
    const char* what;
    std::function<void(Person&)> script;
    bool leaves;
    // The two ways to the pictures differ in their return page: F8 names page 1 even from here,
    // the button names page 2.
    int page, action, return_page;
  } cases[] = {
      {"Tab", [](Person& p) { p.key(kTab); }, true, 1, 0, 0},
      {"Shift+Tab", [](Person& p) { p.scan(pc::kScanShiftTab); }, true, 3, 0, 0},
      {"Esc", [](Person& p) { p.key(kEsc); }, true, 2, 1, 0},
      {"F1", [](Person& p) { p.scan(kF1); }, true, 2, 2, 0},
      {"F8 comes back to page 1", [](Person& p) { p.scan(kF8); }, true, 4, 0, 1},
      {"the picture button comes back to page 2", [](Person& p) { p.click(79, 49); }, true, 4, 0, 2},
      {"run button", [](Person& p) { p.click(2, 44); }, true, 2, 2, 0},
      {"quit button", [](Person& p) { p.click(62, 4); }, true, 2, 1, 0},
      {"left of the quit button", [](Person& p) { p.click(61, 3); }, false, 2, 0, 0},
      {"tab of page 1", [](Person& p) { p.click(33, 5); }, true, 1, 0, 0},
      {"tab of page 3", [](Person& p) { p.click(76, 7); }, true, 3, 0, 0},
      {"page 2's own tab", [](Person& p) { p.click(10, 6); }, false, 2, 0, 0},
  };
  for (const Case& c : cases) {
    mix::nav = mix::Nav{};
    // A fresh Nav stands on page 1, so the page has to be set again for the cases that stay.
    mix::nav.page = 2;
    mix::nav.return_page = 0;
    c.script(user);
    EXPECT_EQ(!stays(), c.leaves) << c.what;
    EXPECT_EQ(mix::nav.page, c.page) << c.what;
    EXPECT_EQ(mix::nav.action, c.action) << c.what;
    EXPECT_EQ(mix::nav.return_page, c.return_page) << c.what;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Page2, CursorRowSurvivesAVisitButTheTopDoesNot) {
  mix::parts_cursor = 12;
  // PgDn moves the top to 30 before leaving, so a top kept across the visit would show up in the
  // second run.
  user.scan(kPgDn).key(kTab);
  EXPECT_FALSE(stays());
  hb = pc::HeadlessBackend();
  ASSERT_TRUE(stays());
  expect_screen(12, 0);
}

TEST_F(Page2, RightClickReportsWhileHeld) {
  // The cell lies on a list row where a left click would move the cursor, which must still be on
  // row 0 afterwards.
  user.click(30, 20, 2);
  ASSERT_TRUE(stays());
  EXPECT_EQ(text_at(2, 4, 11), "[X:30 Y:20]");
  EXPECT_EQ(pc::con_attr_at(2, 4), 0x7F);
  expect_screen(0, 0);
}

// The list's scrolls as a terminal shows them: every frame painted, moves
// and all, into an emulator, with and without left and right margins; after
// each key the terminal shows the cells, and with margins the rows moved.
TEST_F(Page2, ScrollsShowInATerminalAsTheCellsAre) {
  for (bool margins : {false, true}) {
    SCOPED_TRACE(margins ? "margins" : "whole rows");
    // The emulator wraps hb, so the queued keys still come from there while each frame is painted
    // as well.
    mixtest::PaintedBackend painted(hb, margins);
    pc::use_backend(&painted);
    mix::parts_cursor = 0;
    std::vector<uint8_t> keys(30, kDown);  // to the last row
    // At the bottom row these three Downs scroll the list by one each. The page keys and single
    // steps after them redraw or move the bar.
    for (uint8_t k : {kDown, kDown, kDown, kPgDn, kUp, kPgUp, kDown}) keys.push_back(k);
    // Thirty Ups climb from the bottom row to the top one, and the last scrolls the list down by
    // one.
    for (int i = 0; i < 31; ++i) keys.push_back(kUp);  // back past the first row
    for (uint8_t k : keys) user.scan(k);
    // An ASSERT would return from the test here and leave the console pointing at a backend that
    // no longer exists.
    EXPECT_TRUE(stays());
    EXPECT_EQ(painted.first_difference(), "");
    if (margins)
      EXPECT_GE(painted.moved_frames(), 4) << "the three rows down past the last and the one up past the first";
    else
      EXPECT_EQ(painted.moved_frames(), 0) << "whole rows moved, and the panel beside them";
    // The painted backend ends with this pass of the loop, so hb has to be back in place before
    // then.
    pc::use_backend(&hb);
  }
}

}  // namespace

}  // namespace toptest
