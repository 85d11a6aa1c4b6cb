// The test console: scripted input, virtual time, recorded tones, dumps.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/speaker.h"

namespace {

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend must be chosen first: the reset, the key drain and the mouse calls below all
    // have to reach hb and not an earlier backend.
    pc::use_backend(&hb);
    pc::con_reset();
    while (pc::key_waiting()) pc::get_key();  // nothing left from other tests
    pc::mouse_reset(nullptr);
    // Mouse positions count 8 units to a cell, so 0 to 639 spans 80 columns and 0 to 399 spans 50
    // rows.
    pc::mouse_xrange(0, 639);
    pc::mouse_yrange(0, 399);
    // The first mask, 0xFFFF, keeps the whole cell and the second, 0x4F00, flips bits of its
    // attribute byte only, so the character under the pointer stays readable.
    pc::mouse_shape(0, 0xFFFF, 0x4F00);
  }
  // hb is a member and dies with the fixture, so the console has to let go of it here.
  void TearDown() override { pc::use_backend(nullptr); }
  pc::HeadlessBackend hb;
};

// Reads the mouse until its buttons are as wanted; false after many reads.
bool read_until(pc::MouseState& m, uint16_t buttons) {
  // The bound turns a state that never comes into a failed check; a script that runs dry may also
  // end the loop with ScriptExhausted.
  for (int i = 0; i < 100; ++i) {
    pc::mouse_read(m);
    if (m.buttons == buttons) return true;
  }
  return false;
}

TEST_F(Headless, ScriptStepsArriveInOrderOnePerPoll) {
  // Script cells count from 1 while the mouse reports from 0 in steps of 8: column 10, row 5 is
  // read as (10 - 1) x 8 = 72 and (5 - 1) x 8 = 32. A scan step yields two key bytes, 0 and then
  // the code.
  hb.key('a').scan(0x3B).move(10, 5).press(10, 5).release(11, 6, 1);
  EXPECT_EQ(pc::get_key(), 'a');
  EXPECT_EQ(pc::get_key(), 0);
  EXPECT_EQ(pc::get_key(), 0x3B);
  pc::MouseState m;
  pc::mouse_read(m);
  EXPECT_EQ(m.x, 72);
  EXPECT_EQ(m.y, 32);
  EXPECT_EQ(m.buttons, 0);
  pc::mouse_read(m);
  EXPECT_EQ(m.buttons, 1);
  // The release does not have to show in the very next read, because a button change stands for a
  // while, so this reads until it does.
  ASSERT_TRUE(read_until(m, 0));
  EXPECT_EQ(m.x, 80);
  EXPECT_EQ(m.y, 40);
  EXPECT_TRUE(hb.script_done());
}

TEST_F(Headless, ButtonsAreSeparateBits) {
  // Button 1 is bit value 1 and button 2 is bit value 2, so the states run 1, 3, 2: releasing one
  // button must leave the other down.
  hb.press(2, 2, 1).press(2, 2, 2).release(2, 2, 1);
  pc::MouseState m;
  EXPECT_TRUE(read_until(m, 1));
  EXPECT_TRUE(read_until(m, 3));
  EXPECT_TRUE(read_until(m, 2));
}

TEST_F(Headless, AChangeOfTheButtonsStandsBeforeTheNext) {
  hb.click(4, 4);
  pc::MouseState m;
  pc::mouse_read(m);
  ASSERT_EQ(m.buttons, 1);
  // Only mouse reads happen between the two clock readings, so the time measured is what those
  // reads themselves let pass.
  uint64_t pressed = pc::clock_ms();
  ASSERT_TRUE(read_until(m, 0));
  EXPECT_GE(pc::clock_ms() - pressed, pc::HeadlessBackend::kHoldMs);
}

TEST_F(Headless, ClickIsSeenByALoopThatAlsoPollsTheKeys) {
  hb.pause(10).click(5, 5);
  bool seen = false;
  pc::MouseState m;
  for (int i = 0; i < 100 && !seen; ++i) {
    pc::mouse_read(m);
    seen = m.buttons != 0;
    // Checking for keys can also advance the script. If it takes the press, the state must last
    // until the next mouse read, or the click would be lost between the two calls.
    pc::key_waiting();
  }
  EXPECT_TRUE(seen);
}

TEST_F(Headless, PauseTakesVirtualTimeAndHoldsBackWhatFollows) {
  hb.pause(500).key('z');
  uint64_t t0 = pc::clock_ms();
  // The check returns at once although a key is still to come; get_key then waits out the rest.
  // Both together take exactly the 500 ms of the pause.
  EXPECT_FALSE(pc::key_waiting());
  EXPECT_EQ(pc::get_key(), 'z');
  EXPECT_EQ(pc::clock_ms() - t0, 500u);
}

TEST_F(Headless, WaitingAfterTheScriptThrowsInsteadOfHanging) {
  hb.key('a');
  EXPECT_EQ(pc::get_key(), 'a');
  EXPECT_THROW(pc::get_key(), pc::ScriptExhausted);
}

TEST_F(Headless, ACheckForKeysAfterTheScriptIsNotAWait) {
  hb.key('a');
  EXPECT_EQ(pc::get_key(), 'a');
  EXPECT_FALSE(pc::key_waiting());
  EXPECT_FALSE(pc::key_waiting());
}

TEST_F(Headless, MouseLoopWithoutKeysAlsoEnds) {
  pc::MouseState m;
  // The loop has no exit of its own, so only the exception ends it: mouse reads that find nothing
  // more must throw in the end, just as a wait for a key does.
  EXPECT_THROW(
      for (;;) pc::mouse_read(m), pc::ScriptExhausted);
}

TEST_F(Headless, TonesAreRecordedWithTheirLengthsOnTheVirtualClock) {
  uint64_t t0 = pc::clock_ms();
  pc::tone_on(700);
  pc::delay_ms(30);
  // A new tone ends the one still sounding, so 700 is stored with 30 ms although tone_off was not
  // called. The last tone gets length 0, and the 20 ms of silence count only on the clock: 30 + 30
  // + 20 = 80.
  pc::tone_on(400);
  pc::delay_ms(30);
  pc::tone_off();
  pc::delay_ms(20);
  pc::tone_on(100);
  pc::tone_off();
  EXPECT_EQ(hb.tones(), (std::vector<pc::Tone>{{700, 30}, {400, 30}, {100, 0}}));
  EXPECT_EQ(pc::clock_ms() - t0, 80u);
}

TEST_F(Headless, ShownCellsCarryThePointerTheModelDoesNot) {
  pc::con_attr(0x70);
  pc::con_clear();
  pc::con_goto(5, 3);
  pc::con_puts("Hi");
  hb.move(6, 3);
  pc::mouse_visible(true);
  pc::MouseState m;
  // Order matters: this read takes the scripted move, and the key check after it draws the pointer
  // at the new cell. There the attribute is 0x70 ^ 0x4F = 0x3F, while the console's own copy stays
  // 0x70.
  pc::mouse_read(m);
  pc::key_waiting();  // shows the frame with the pointer where it now is
  EXPECT_EQ(hb.shown_char(6, 3), 'i');
  EXPECT_EQ(hb.shown_attr(6, 3), 0x70 ^ 0x4F);
  EXPECT_EQ(hb.shown_attr(5, 3), 0x70);
  EXPECT_EQ(pc::con_attr_at(6, 3), 0x70);
  pc::mouse_visible(false);
  pc::key_waiting();
  EXPECT_EQ(hb.shown_attr(6, 3), 0x70);
}

TEST_F(Headless, AFreshBackendAssignedOverAUsedOneKeepsNothingOfIt) {
  hb.key('a');
  pc::con_set_char(1, 1, 'Q');
  pc::key_waiting();
  pc::get_key();
  pc::tone_on(300);
  pc::tone_off();
  // Assignment keeps the address of hb, so it remains the chosen backend without another
  // use_backend call. The 'Q' set earlier belongs to the console and must reach the fresh backend
  // with the next frame, though nothing was written since.
  hb = pc::HeadlessBackend();
  EXPECT_TRUE(hb.tones().empty());
  EXPECT_EQ(hb.presents(), 0);
  EXPECT_EQ(hb.last_frame().cells[0], 0);
  pc::key_waiting();
  EXPECT_EQ(hb.last_frame().cells[0], 'Q');
  EXPECT_EQ(hb.shown_char(1, 1), 'Q');
}

TEST_F(Headless, PictureDumpsTextAndAttributes) {
  pc::con_attr(0x1F);
  pc::con_goto(2, 2);
  pc::con_puts("A\x10");
  pc::con_set_char(2, 3, 0xB1);
  pc::con_set_attr(2, 3, 0x08);
  // The arguments are left, top, right, bottom. The text rows come first, then two hex digits of
  // attribute per cell; cells not written to show 07, and byte 0x10 prints as its glyph instead of
  // acting as a control.
  EXPECT_EQ(pc::screen_picture(1, 2, 3, 3),
            " A\u25BA\n"
            " \u2592 \n"
            "071F1F\n"
            "070807\n");
}

TEST_F(Headless, RowsAndTheSwitchFollowTheSetting) {
  hb.set_rows(25, false);
  // The console takes over the row count at a reset, so each new setting is followed by one. The
  // flag decides whether the switch to 50 rows succeeds; a refused switch leaves the count alone.
  pc::con_reset();
  EXPECT_EQ(pc::con_rows(), 25);
  EXPECT_FALSE(pc::con_set_50_rows());
  EXPECT_EQ(pc::con_rows(), 25);
  hb.set_rows(43, true);
  pc::con_reset();
  EXPECT_EQ(pc::con_rows(), 43);
  EXPECT_TRUE(pc::con_set_50_rows());
  EXPECT_EQ(pc::con_rows(), 50);
}

TEST_F(Headless, NoMouseAnswersResetWithZero) {
  hb.set_mouse(false);
  // Starting at -1 tells a count of 0 that was written from one that was never touched.
  int buttons = -1;
  EXPECT_EQ(pc::mouse_reset(&buttons), 0);
  EXPECT_EQ(buttons, 0);
}

// A backend that keeps the moves each frame brought.
class MoveRecorder final : public pc::Backend {
 public:
  // One entry per presented frame, also when it brought no moves, so the index is the number of
  // the frame.
  std::vector<std::vector<pc::CellMove>> frames;
  // The moves are copied out, so they can be checked after the call whatever becomes of the
  // frame's own array.
  void present(const pc::Frame& f) override { frames.emplace_back(f.moves, f.moves + f.move_count); }
  void poll(int, std::deque<uint8_t>&, pc::MouseState&) override {}
  void delay(int) override {}
  uint64_t now_ms() override { return 0; }
};

bool same(const pc::CellMove& a, const pc::CellMove& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom && a.dx == b.dx &&
         a.dy == b.dy;
}

// A scroll leaves the cells alone and reaches the next frame only, clipped
// to the screen; too many before one frame reach it as none.
TEST(ConsoleScrolled, TheNextFrameCarriesTheMovesInOrder) {
  MoveRecorder rec;
  pc::use_backend(&rec);
  pc::con_reset();
  pc::con_goto(6, 11);
  pc::con_puts("ON");
  const std::string before = pc::screen_picture(1, 1, 80, 50);
  pc::con_scrolled(6, 11, 47, 41, 0, -1);
  // Clipping changes the rectangle and not the distance: 0, 10, 90, 60 becomes 1, 10, 80, 50, and
  // dx stays -14 even though it reaches past the left edge.
  pc::con_scrolled(0, 10, 90, 60, -14, 0);
  pc::con_scrolled(5, 5, 9, 9, 0, 0);  // no move at all
  pc::con_scrolled(9, 5, 5, 9, 1, 0);  // an empty rectangle
  EXPECT_EQ(pc::screen_picture(1, 1, 80, 50), before);
  pc::show_screen();
  // The second call shows that the list is emptied once a frame has carried it; a move passed on
  // twice would shift the picture twice.
  pc::show_screen();
  ASSERT_EQ(rec.frames.size(), 2u);
  ASSERT_EQ(rec.frames[0].size(), 2u);
  EXPECT_TRUE(same(rec.frames[0][0], pc::CellMove{6, 11, 47, 41, 0, -1}));
  EXPECT_TRUE(same(rec.frames[0][1], pc::CellMove{1, 10, 80, 50, -14, 0}));
  EXPECT_TRUE(rec.frames[1].empty());
  for (int i = 0; i < 100; ++i) pc::con_scrolled(1, 1, 80, 50, 0, 1);
  pc::show_screen();
  EXPECT_TRUE(rec.frames[2].empty()) << "an overflowing list passed on in part";
  // After an overflow the list must work again: one move recorded now arrives alone in the next
  // frame.
  pc::con_scrolled(1, 1, 80, 50, 0, 1);
  pc::show_screen();
  EXPECT_EQ(rec.frames[3].size(), 1u);
  // rec lives on this test's stack, so it is deselected before it goes out of scope.
  pc::use_backend(nullptr);
}

}  // namespace
