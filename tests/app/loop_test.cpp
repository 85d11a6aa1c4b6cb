// The main menu loop: the bars, the pages it calls, the actions it carries
// out, and the picture pages.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/config.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/resources.h"
#include "app/startup.h"
#include "session_fixture.h"

namespace toptest {

namespace {

constexpr uint8_t kTab = 9, kEnter = 13, kEsc = 27;
constexpr uint8_t kF8 = pc::kScanF1 + 7;

// Index entries of the images the loop and the pages show.
enum { kRandombar = 0, kButtonbar = 1, kResdef = 4, kSbufo = 9, kSbufc = 10, kSbufp = 11 };
enum { kTitle = 12, kPage4 = 13, kPage5 = 14, kRun = 15, kGoodbye = 16 };

std::string text_at(int col, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(pc::con_char_at(col + i, row));
  return s;
}

class Loop : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    start_to_loop();
  }
  void TearDown() override {
    release();
    Session::TearDown();
  }
  // The bars as the loop draws them, the seed aside.
  bool bars() const {
    std::vector<uint8_t> top = image(kRandombar);
    for (int col = 1; col <= 80; ++col)
      for (int row = 2; row <= 4; ++row) {
        if (row == 3 && col >= 27 && col <= 30) continue;
        size_t i = 2 * static_cast<size_t>((row - 2) * 80 + col - 1);
        if (pc::con_char_at(col, row) != top[i] || pc::con_attr_at(col, row) != top[i + 1]) return false;
      }
    return shows(kButtonbar, 1, 44);
  }
  // Which page's backdrop is up. The option pages write over rows 11 to 42
  // of theirs (marks, numbers, list), the file page over rows 10 to 42 of
  // its own (scroll track, list, preview), so only the rows above count there.
  bool shows_page(int backdrop) const {
    if (backdrop != kSbufo && backdrop != kSbufc && backdrop != kSbufp) return shows(backdrop, 1, 5);
    std::vector<uint8_t> img = image(backdrop);
    int last = backdrop == kSbufp ? 9 : 10;
    for (int row = 5; row <= last; ++row)
      for (int col = 1; col <= 80; ++col) {
        size_t i = 2 * static_cast<size_t>((row - 5) * 80 + col - 1);
        if (pc::con_char_at(col, row) != img[i] || pc::con_attr_at(col, row) != img[i + 1]) return false;
      }
    return true;
  }
};

TEST_F(Loop, StartsOnPageOneWhateverPageHeld) {
  mix::nav.seed = 42;
  mix::nav.page = 3;
  user.key(kEsc).key('x');
  mix::main_menu();
  // Esc on page 1 quits: the good-bye picture.
  EXPECT_TRUE(shows(kGoodbye, 1, 2));
  EXPECT_EQ(mix::nav.page, 1);
}

TEST_F(Loop, PageOneUnderTheBarsBeforeAnyKey) {
  mix::nav.seed = 42;
  user.wait();  // one look at the screen while page 1 waits
  EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted);
  EXPECT_TRUE(bars());
  EXPECT_EQ(text_at(27, 3, 4), "  42");
  EXPECT_EQ(pc::con_attr_at(27, 3), 0x70);
  EXPECT_TRUE(shows_page(kSbufo));
  // The title row and the bottom banner stay.
  EXPECT_EQ(text_at(1, 1, 33), " MIXLOT v3.0 - DOOM Item Mixloter");
  EXPECT_EQ(pc::con_attr_at(80, 50), 0x4E);
}

TEST_F(Loop, TabAndShiftTabWalkThePages) {
  struct Case {
    const char* keys;  // 't' Tab, 's' Shift+Tab
    int backdrop;
  } cases[] = {
      {"", kSbufo}, {"t", kSbufp}, {"tt", kSbufc}, {"ttt", kSbufo}, {"s", kSbufc}, {"ss", kSbufp}, {"ts", kSbufo},
  };
  for (const Case& c : cases) {
    for (const char* k = c.keys; *k; ++k)
      if (*k == 't')
        user.key(kTab);
      else
        user.scan(pc::kScanShiftTab);
    user.wait();
    EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted) << c.keys;
    EXPECT_TRUE(shows_page(c.backdrop)) << c.keys;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Loop, TabsOnRowsFiveToSevenAreClickable) {
  struct Case {
    int col, row;
    int backdrop;
  } cases[] = {{6, 5, kSbufc}, {21, 7, kSbufc}, {58, 6, kSbufp}, {76, 5, kSbufp}, {40, 6, kSbufo}, {22, 5, kSbufo}};
  for (const Case& c : cases) {
    user.click(c.col, c.row).wait();
    EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted) << c.col;
    EXPECT_TRUE(shows_page(c.backdrop)) << c.col << "," << c.row;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Loop, RunComesBackToThePageItStartedFrom) {
  // Page 3 (Tab), then the run button of the bottom bar.
  user.key(kTab).click(10, 46).wait();
  EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted);
  // The run screen waits for its key.
  EXPECT_EQ(pc::con_char_at(3, 5), 0xB1);
  EXPECT_EQ(pc::con_char_at(52, 5), 0xB1);
  EXPECT_TRUE(hb.script_done());

  hb = pc::HeadlessBackend();
  mix::nav.seed = 7;
  user.key(kTab).click(10, 46).key(' ').wait();
  EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted);
  EXPECT_EQ(mix::nav.page, 3);
  EXPECT_TRUE(bars());
  EXPECT_EQ(text_at(27, 3, 4), "   7");
  EXPECT_TRUE(shows_page(kSbufp));
}

TEST_F(Loop, RestoringRunShowsItsLabelOverTheRunScreen) {
  mix::nav.page = 2;
  user.wait();
  EXPECT_THROW(mix::carry_out(3), pc::ScriptExhausted);
  EXPECT_TRUE(mix::nav.restore_run);
  EXPECT_TRUE(shows(kResdef, 2, 24));
  // The rest of the screen is the run backdrop.
  std::vector<uint8_t> run = image(kRun);
  EXPECT_EQ(pc::con_char_at(1, 2), run[0]);
  EXPECT_EQ(pc::con_attr_at(80, 49), run.back());
}

TEST_F(Loop, ActionsOutsideOneToThreeDoNothing) {
  for (uint8_t action : {0, 4, 255}) {
    pc::con_attr(0x07);
    pc::con_clear();
    EXPECT_FALSE(mix::carry_out(action)) << int(action);
    EXPECT_EQ(pc::con_char_at(40, 20), ' ');
    EXPECT_EQ(pc::con_attr_at(40, 20), 0x07);
  }
  EXPECT_TRUE(hb.tones().empty());
}

TEST_F(Loop, RunEndsOnlyAfterTheButtonIsUp) {
  // A button still held as the run ends is waited for; only then does a key
  // (or a click) confirm the end.
  hb.press(5, 5).pause(40).release(5, 5);
  user.key('k');
  mix::nav.page = 1;
  EXPECT_FALSE(mix::carry_out(2));
  EXPECT_TRUE(hb.script_done());
  EXPECT_TRUE(bars());
}

TEST_F(Loop, PicturePagesLeadForwardAndBack) {
  struct Case {
    const char* what;
    std::function<void(Person&)> script;
    int page_after;
    int backdrop;
  } cases[] = {
      {"F8 on page 1, Enter, Enter", [](auto& h) { h.scan(kF8).key(kEnter).key(kEnter); }, 1, kSbufo},
      {"F8 on page 2 leads back to page 1", [](auto& h) { h.key(kTab).key(kTab).scan(kF8).key(kEsc).key(kEsc); }, 1,
       kSbufo},
      {"picture button on page 2 leads back to page 2",
       [](auto& h) { h.key(kTab).key(kTab).click(60, 47).key(kEnter).key(kEnter); }, 2, kSbufc},
      {"picture button on page 3", [](auto& h) { h.key(kTab).click(79, 44).key(kEnter).key(kEnter); }, 3, kSbufp},
      {"a click outside rows 45 to 48 on page 4 goes straight back", [](auto& h) { h.scan(kF8).click(10, 20); }, 1,
       kSbufo},
      {"page 5, a click: page 4 again, then back", [](auto& h) { h.scan(kF8).key(kEnter).click(3, 3).click(3, 3); }, 1,
       kSbufo},
  };
  for (const Case& c : cases) {
    mix::nav.seed = 5;
    c.script(user);
    user.wait();
    EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted) << c.what;
    EXPECT_EQ(mix::nav.page, c.page_after) << c.what;
    EXPECT_TRUE(shows_page(c.backdrop)) << c.what;
    EXPECT_TRUE(bars()) << c.what;
    // After the pictures the seed stands left-aligned.
    EXPECT_EQ(text_at(27, 3, 4), "5   ") << c.what;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Loop, PicturePagesStepByStep) {
  // Where one step on a picture page leads, seen while the next page waits.
  struct Case {
    const char* what;
    std::function<void(Person&)> script;
    int page;
    int image, left, top;    // what the screen shows then
    const char* click_text;  // or, for a right click, the place it printed
  } cases[] = {
      {"Enter on page 4 goes forward", [](auto& h) { h.scan(kF8).key(kEnter); }, 5, kPage5, 1, 2, nullptr},
      {"Esc on page 4 goes forward", [](auto& h) { h.scan(kF8).key(kEsc); }, 5, kPage5, 1, 2, nullptr},
      {"an extended key on page 4 is ignored", [](auto& h) { h.scan(kF8).scan(kF8).scan(pc::kScanF1); }, 4, kPage4,
       1, 2, nullptr},
      {"a left click on page 5 goes to page 4", [](auto& h) { h.scan(kF8).key(kEnter).click(70, 20); }, 4, kPage4, 1,
       2, nullptr},
      {"row 44 is outside page 4's button rows", [](auto& h) { h.scan(kF8).click(60, 44); }, 1, kSbufo, 1, 5,
       nullptr},
      {"row 49 is outside page 4's button rows", [](auto& h) { h.scan(kF8).click(60, 49); }, 1, kSbufo, 1, 5,
       nullptr},
      {"a right click on page 4's button stays", [](auto& h) { h.scan(kF8).click(50, 46, 2); }, 4, 0, 0, 0,
       "[X:50 Y:46]"},
      {"a right click on page 5 stays", [](auto& h) { h.scan(kF8).key(kEnter).click(3, 3, 2); }, 5, 0, 0, 0,
       "[X: 3 Y: 3]"},
  };
  for (const Case& c : cases) {
    c.script(user);
    user.wait();
    EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted) << c.what;
    EXPECT_EQ(mix::nav.page, c.page) << c.what;
    if (c.click_text != nullptr) {
      EXPECT_EQ(text_at(2, 4, 11), c.click_text) << c.what;
      EXPECT_EQ(pc::con_attr_at(2, 4), 0x7F) << c.what;
    } else {
      EXPECT_TRUE(c.image == kSbufo ? shows_page(c.image) : shows(c.image, c.left, c.top)) << c.what;
    }
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Loop, EscOnEveryStandInPageQuits) {
  const struct {
    int tabs;  // from page 1: none, 1 to page 3, 2 to page 2
    int page;
  } cases[] = {{0, 1}, {1, 3}, {2, 2}};
  for (const auto& c : cases) {
    for (int i = 0; i < c.tabs; ++i) user.key(kTab);
    user.key(kEsc).key('x');
    mix::main_menu();  // returns: the quit action ran
    EXPECT_EQ(mix::nav.page, c.page) << c.page;
    EXPECT_TRUE(shows(kGoodbye, 1, 2)) << c.page;
    EXPECT_TRUE(hb.script_done()) << c.page;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Loop, PageFourButtonRowsOutsideTheButtonDoNothing) {
  struct Case {
    int col, row;
    int picture;
  } cases[] = {{43, 45, kPage4}, {79, 48, kPage4}, {44, 45, kPage5}, {78, 48, kPage5}, {60, 46, kPage5}};
  for (const Case& c : cases) {
    user.scan(kF8).click(c.col, c.row).wait();
    EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted) << c.col << "," << c.row;
    EXPECT_TRUE(shows(c.picture, 1, 2)) << c.col << "," << c.row;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Loop, RightClickShowsThePlace) {
  user.click(12, 33, 2).wait();
  EXPECT_THROW(mix::main_menu(), pc::ScriptExhausted);
  EXPECT_EQ(text_at(2, 4, 11), "[X:12 Y:33]");
  EXPECT_EQ(pc::con_attr_at(2, 4), 0x7F);
}

}  // namespace

}  // namespace toptest
