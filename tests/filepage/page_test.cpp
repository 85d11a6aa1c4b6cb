// The file page's keys and click areas, its wrap rules, the preview and
// what it leaves for the main menu loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "filepage_fixture.h"
#include "pages/filelist.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "support/term_emulator.h"

namespace fptest {
namespace {

constexpr uint8_t kTab = 9, kEnter = 13, kEsc = 27;
constexpr uint8_t kUp = pc::kScanUp, kDown = pc::kScanDown, kLeft = pc::kScanLeft, kRight = pc::kScanRight;
using Script = std::function<void(toptest::Person&)>;

struct Move {
  const char* what;
  Script script;
  const char* where;  // as the '?' key writes it
};

class Page3 : public FilePage {
 protected:
  // Behind the drive, "/.", "/.." and DEFAULT.MXL, n more files.
  void files(int n) {
    for (int i = 0; i < n; ++i) touch("F" + std::to_string(1000 + i) + ".MXL");
  }
  std::string where() {
    user.key('?').wait();
    EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
    std::string s = text_at(17, 39, 60);
    return s.substr(0, s.find(",["));
  }
  void moves(const std::vector<Move>& cases) {
    for (const Move& c : cases) {
      c.script(user);
      EXPECT_EQ(where(), c.where) << c.what;
      hb = pc::HeadlessBackend();
    }
  }
};

TEST_F(Page3, KeysAndArrowsWrap) {
  files(163);  // 167 entries: maxcol 6
  auto times = [](uint8_t scan, int n) {
    return [scan, n](toptest::Person& u) {
      for (int i = 0; i < n; ++i) u.scan(scan);
    };
  };
  moves({
      {"the page starts on slot 0", [](auto&) {}, "X:0,Y:0,ccol:0,maxcol:6"},
      {"Up on row 0 goes to row 26", times(kUp, 1), "X:0,Y:26,ccol:0,maxcol:6"},
      {"Down on row 26 goes to row 0", [](auto& u) { u.scan(kUp).scan(kDown); }, "X:0,Y:0,ccol:0,maxcol:6"},
      {"Right within the view", times(kRight, 4), "X:4,Y:0,ccol:0,maxcol:6"},
      {"Right at column 4 scrolls", times(kRight, 6), "X:4,Y:0,ccol:2,maxcol:6"},
      {"Right at the last scroll position wraps", times(kRight, 7), "X:0,Y:0,ccol:0,maxcol:6"},
      {"Left at the first column wraps to the last", times(kLeft, 1), "X:4,Y:0,ccol:2,maxcol:6"},
      {"Left scrolls back", [](auto& u) { u.scan(kLeft).scan(kLeft).scan(kLeft).scan(kLeft).scan(kLeft).scan(kLeft); },
       "X:0,Y:0,ccol:1,maxcol:6"},
      {"the left arrow wraps like Left", [](auto& u) { u.click(20, 10); }, "X:4,Y:0,ccol:2,maxcol:6"},
      {"the right arrow is Right", [](auto& u) { u.click(61, 10).click(61, 10); }, "X:2,Y:0,ccol:0,maxcol:6"},
      {"the track at column 60 shows columns 35 to 39", [](auto& u) { u.scan(kUp).click(60, 10); },
       "X:0,Y:26,ccol:35,maxcol:6"},
      {"the track at column 23", [](auto& u) { u.scan(kRight).click(23, 10); }, "X:0,Y:0,ccol:2,maxcol:6"},
      {"a click on an entry selects it", [](auto& u) { u.click(35, 20); }, "X:2,Y:9,ccol:0,maxcol:6"},
      {"the last cell of a column's click area", [](auto& u) { u.click(74, 37); }, "X:4,Y:26,ccol:0,maxcol:6"},
      {"the gap between two columns is no entry", [](auto& u) { u.click(19, 20).click(20, 20); },
       "X:0,Y:0,ccol:0,maxcol:6"},
  });
}

TEST_F(Page3, FewColumnsWrapLeftDifferently) {
  files(50);  // 54 entries: maxcol 2
  moves({
      {"Left wraps to visible column 4", [](auto& u) { u.scan(kLeft); }, "X:4,Y:0,ccol:0,maxcol:2"},
      {"the left arrow wraps to column 0", [](auto& u) { u.click(20, 10); }, "X:0,Y:0,ccol:0,maxcol:2"},
      {"Right at column 4 wraps", [](auto& u) { u.scan(kLeft).scan(kRight); }, "X:0,Y:0,ccol:0,maxcol:2"},
  });
}

TEST_F(Page3, AFullListNeverScrollsPastItsLastColumn) {
  files(1100);
  moves({
      {"Left wraps to columns 35 to 39", [](auto& u) { u.scan(kLeft); }, "X:4,Y:0,ccol:35,maxcol:40"},
      {"the left arrow too", [](auto& u) { u.click(20, 10); }, "X:4,Y:0,ccol:35,maxcol:40"},
      {"Right there wraps", [](auto& u) { u.scan(kLeft).scan(kRight); }, "X:0,Y:0,ccol:0,maxcol:40"},
  });
  // The last slot is in view and under the cursor.
  user.scan(kLeft).scan(kDown).scan(kUp).scan(kUp).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(text_at(63, 37, 9), mix::file_list[1079].name.data());
  EXPECT_EQ(pc::con_attr_at(63, 37), 0x7F ^ 0x30);
}

// The columns' scrolls as a terminal shows them: every frame painted, moves
// and all, into an emulator, with and without left and right margins; the
// terminal shows the cells after each.
TEST_F(Page3, ColumnScrollsShowInATerminalAsTheCellsAre) {
  // Names that differ in every column, so that moving them saves.
  for (int i = 0; i < 160; ++i) {
    std::string name;
    for (uint32_t v = static_cast<uint32_t>(i) * 2654435761u, k = 0; k < 8; ++k, v /= 26) name += static_cast<char>('A' + v % 26);
    touch(name + ".MXL");
  }
  for (bool margins : {false, true}) {
    SCOPED_TRACE(margins ? "margins" : "whole rows");
    hb = pc::HeadlessBackend();
    mixtest::PaintedBackend painted(hb, margins);
    pc::use_backend(&painted);
    for (int i = 0; i < 6; ++i) user.scan(kRight);  // to the fifth column and two scrolls on
    user.click(61, 10);                              // the right arrow: one more
    for (int i = 0; i < 7; ++i) user.scan(kLeft);    // back to the first
    user.wait();
    EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
    EXPECT_EQ(painted.first_difference(), "");
    // Each scroll is moved where that is shorter: some of them are.
    EXPECT_GT(painted.moved_frames(), 0) << "no scroll was moved: the test shows nothing of the moves";
    pc::use_backend(&hb);
  }
}

TEST_F(Page3, ACursorMoveChangesOnlyItsCells) {
  files(60);
  auto cells = [] {
    const uint8_t* c = pc::con_cells();
    return std::vector<uint8_t>(c, c + pc::kMaxRows * pc::kCols * 2);
  };
  user.wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  std::vector<uint8_t> before = cells();
  hb = pc::HeadlessBackend();
  user.scan(kDown).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  std::vector<uint8_t> after = cells();
  // The two highlights (slots 0 and 1 of the first column) and the preview.
  for (int row = 1; row <= pc::kMaxRows; ++row)
    for (int col = 1; col <= pc::kCols; ++col) {
      size_t i = (static_cast<size_t>(row - 1) * pc::kCols + static_cast<size_t>(col - 1)) * 2;
      bool may = ((row == 11 || row == 12) && col >= 6 && col <= 19) || (row >= 39 && row <= 41 && col >= 16 && col <= 75);
      if (!may) {
        EXPECT_TRUE(before[i] == after[i] && before[i + 1] == after[i + 1]) << col << "," << row;
      }
    }
  EXPECT_NE(pc::con_attr_at(6, 11), before[(10 * 80 + 5) * 2 + 1]);
}

TEST_F(Page3, LeavingThePage) {
  struct Case {
    const char* what;
    Script script;
    int page, action, return_page;
  } cases[] = {
      {"Tab", [](auto& u) { u.key(kTab); }, 2, 0, 1},
      {"Shift+Tab", [](auto& u) { u.scan(pc::kScanShiftTab); }, 1, 0, 1},
      {"Esc", [](auto& u) { u.key(kEsc); }, 3, 1, 1},
      {"F1", [](auto& u) { u.scan(pc::kScanF1); }, 3, 2, 1},
      {"F8", [](auto& u) { u.scan(pc::kScanF1 + 7); }, 4, 0, 1},
      {"page 2 tab", [](auto& u) { u.click(5, 7); }, 2, 0, 1},
      {"page 1 tab", [](auto& u) { u.click(48, 5); }, 1, 0, 1},
      {"quit button", [](auto& u) { u.click(62, 2); }, 3, 1, 1},
      {"run button", [](auto& u) { u.click(20, 49); }, 3, 2, 1},
      {"picture button", [](auto& u) { u.click(54, 44); }, 4, 0, 3},
  };
  for (const Case& c : cases) {
    mix::nav = mix::Nav{};
    mix::nav.page = 3;
    c.script(user);
    mix::page3();
    EXPECT_EQ(mix::nav.page, c.page) << c.what;
    EXPECT_EQ(mix::nav.page_done, c.action != 0) << c.what;
    EXPECT_EQ(mix::nav.action, c.action) << c.what;
    EXPECT_EQ(mix::nav.return_page, c.return_page) << c.what;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Page3, SeedRightClickAndNothingElse) {
  mix::nav.seed = 0;
  user.scan(pc::kScanF1 + 8).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(text_at(27, 3, 4), [] {
    char b[8];
    std::snprintf(b, sizeof b, "%4d", mix::nav.seed);
    return std::string(b);
  }());
  EXPECT_EQ(pc::con_attr_at(30, 3), 0x70);

  // The roll button draws new seeds for as long as it is held.
  hb = pc::HeadlessBackend();
  mix::rng_seed(3);
  hb.pause(200).press(40, 3).pause(300).release(40, 3).pause(200);
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  uint32_t after = mix::rng_state();
  int draws = 0;
  for (mix::rng_seed(3); mix::rng_state() != after && draws < 100000; ++draws) mix::rng_next();
  EXPECT_GE(draws, 4);  // the scan's pop-up took two; more than one seed
  EXPECT_LT(draws, 100000);

  hb = pc::HeadlessBackend();
  user.click(12, 33, 2).click(5, 9).click(50, 38).key('z').scan(pc::kScanF1 + 2).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(text_at(2, 4, 11), "[X:12 Y:33]");
  EXPECT_EQ(mix::nav.page, 1);
  EXPECT_FALSE(mix::nav.page_done);
  EXPECT_EQ(where(), "X:0,Y:0,ccol:0,maxcol:0");
}

TEST_F(Page3, TypedSeedAndTheSaveDialog) {
  struct Case {
    const char* what;
    Script script;
    int seed;
  } cases[] = {
      {"F10", [](auto& u) { u.scan(pc::kScanF1 + 9).key('1').key('2').key('3').key('4').key('5').key(kEnter); }, 1234},
      {"a click on the seed", [](auto& u) { u.click(30, 3).key('9').key(kEnter); }, 9},
  };
  for (const Case& c : cases) {
    c.script(user);
    user.wait();
    EXPECT_THROW(mix::page3(), pc::ScriptExhausted) << c.what;
    EXPECT_EQ(mix::nav.seed, c.seed) << c.what;
    char b[8];
    std::snprintf(b, sizeof b, "%4d", c.seed);
    EXPECT_EQ(text_at(27, 3, 4), b) << c.what;
    EXPECT_EQ(pc::con_attr_at(27, 3), 0x70) << c.what;
    hb = pc::HeadlessBackend();
  }
  // F2 and the save button open the dialog; after it the list is read again
  // and the cursor stands behind the drive entries.
  const Script saves[] = {
      [](auto& u) { u.scan(pc::kScanF1 + 1).key('n').key('1').key(kEnter).key(kEnter).key(kEnter).key(kEnter).key('t'); },
      [](auto& u) { u.scan(kDown).click(72, 8).key('n').key('2').key(kEnter).key(kEnter).key(kEnter).key(kEnter).key('h'); },
  };
  int n = 0;
  for (const Script& s : saves) {
    s(user);
    EXPECT_EQ(where(), "X:0,Y:1,ccol:0,maxcol:0") << n;
    EXPECT_TRUE(pc::f_exists(dir.file("N" + std::to_string(++n) + ".MXL"))) << n;
    hb = pc::HeadlessBackend();
  }
  EXPECT_EQ(text_at(7, 15, 6), "N1.MXL");
}

TEST_F(Page3, ActivatingEntries) {
  make_dir("sub");
  touch("sub/INNER.MXL");
  // Enter on an empty slot chirps.
  user.scan(kUp).key(kEnter).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  const std::vector<pc::Tone> chirp = {{400, 10}, {700, 10}, {1000, 10}};
  EXPECT_EQ(hb.tones(), chirp);

  // A click on the selected directory enters it: the cursor goes behind the drive.
  std::string top = mix::shell.browse_dir;
  hb = pc::HeadlessBackend();
  user.click(7, 14).click(7, 14).wait();  // slot 3: "/sub"
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(mix::shell.browse_dir, top + "\\sub");
  EXPECT_EQ(text_at(7, 14, 9), "INNER.MXL");
  EXPECT_EQ(pc::con_attr_at(7, 12), 0x7C ^ 0x30);  // "/." in slot 1

  // "/.." climbs back; a drive goes to its root.
  hb = pc::HeadlessBackend();
  user.scan(kDown).scan(kDown).key(kEnter).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(mix::shell.browse_dir, top);
  hb = pc::HeadlessBackend();
  user.key(kEnter).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(mix::shell.browse_dir, "C:");
  EXPECT_EQ(text_at(18, 42, 6), "C:\\*.*");
}

// A second click on a refused file shows why, as Enter does; the preview of
// the first click does not come back over it.
TEST_F(Page3, ASecondClickOnARefusedFileShowsWhy) {
  mix::write_config_file(dir.file("CUT.MXL"), mix::kSaveHuge);
  std::vector<uint8_t> cut = mixtest::read_file(dir.file("CUT.MXL"));
  cut.pop_back();  // a HUGE file short of its last byte
  mixtest::write_file(dir.file("CUT.MXL"), cut);
  const std::vector<pc::Tone> buzz = {{100, 90}, {80, 90}};
  // Slots: [C:], /., /.., CUT.MXL
  for (bool by_click : {true, false}) {
    SCOPED_TRACE(by_click ? "two clicks" : "a click and Enter");
    user.click(7, 14);
    if (by_click)
      user.click(7, 14);
    else
      user.key(kEnter);
    user.wait();
    EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
    EXPECT_EQ(hb.tones(), buzz);
    EXPECT_EQ(text_at(16, 40, 19), "\xDD INVALID .MXL FILE");
    hb = pc::HeadlessBackend();
  }
}

// Enter on a file whose name begins with a blank opens its dialog; it
// changes no drive.
TEST_F(Page3, AFileNamedWithALeadingBlankOpensItsDialog) {
  touch(" LEAD.MXL", config(1, "leading blank"));
  const std::string top = mix::shell.browse_dir;
  // Slots: [C:], " LEAD.MXL", /., /.., DEFAULT.MXL
  user.scan(kDown).key(kEnter).key(kEsc).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(mix::shell.browse_dir, top);
  EXPECT_EQ(text_at(16, 39, 13), "leading blank");
  EXPECT_TRUE(hb.tones().empty());
}

// The '?' line stays within the preview's row, and the next preview covers it.
TEST_F(Page3, TheQuestionLineStaysInThePreview) {
  mix::shell.browse_dir = "C:\\" + std::string(70, 'x');
  user.wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  const std::string frame = text_at(76, 39, 5);
  hb = pc::HeadlessBackend();
  user.key('?').wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(text_at(17, 39, 10), "X:0,Y:0,cc");
  EXPECT_EQ(text_at(76, 39, 5), frame);
  hb = pc::HeadlessBackend();
  user.key('?').scan(kDown).wait();
  EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
  EXPECT_EQ(text_at(16, 39, 60), std::string(60, ' '));
  EXPECT_EQ(text_at(76, 39, 5), frame);
}

TEST_F(Page3, PreviewOfEachKind) {
  touch("A.MXL", config(1, "The first line"));
  touch("B.MXL");  // empty: nothing to show
  touch("C.W");
  make_dir("D");
  // Slots: [C:], /., /.., /D, A.MXL, B.MXL, C.W, DEFAULT.MXL
  const std::string invalid = "\xDD INVALID .MXL FILE - Delete it! \xDE";
  const std::string weights = "\xDD  POSSIBLE Varisel weight file. \xDE";
  struct Case {
    const char* what;
    std::vector<uint8_t> scans;  // each file passed on the way is previewed
    std::string line1, line2;
  } cases[] = {
      {"a configuration file", {kDown, kDown, kDown, kDown}, "The first line", ""},
      {"a file too short for a head, after a good one", {kDown, kDown, kDown, kDown, kDown}, "\xDB\xDF\xDF", invalid},
      {"a weight file", {kDown, kDown, kDown, kDown, kDown, kDown}, "\xDB\xDF\xDF", weights},
      {"a directory after a file", {kDown, kDown, kDown, kDown, kUp}, " ", ""},
  };
  for (const Case& c : cases) {
    for (uint8_t k : c.scans) user.scan(k);
    user.wait();
    EXPECT_THROW(mix::page3(), pc::ScriptExhausted);
    EXPECT_EQ(text_at(16, 39, static_cast<int>(c.line1.size())), c.line1) << c.what;
    EXPECT_EQ(text_at(16, 40, static_cast<int>(c.line2.size())), c.line2) << c.what;
    EXPECT_EQ(pc::con_attr_at(16, 40), 0x74);
    EXPECT_EQ(text_at(16 + 59, 40, 1), " ");
    hb = pc::HeadlessBackend();
  }
}

}  // namespace
}  // namespace fptest
