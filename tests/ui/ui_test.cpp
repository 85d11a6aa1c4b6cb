// Pointer, waits, centred boxes, shadow, cursor and tones on the test console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/speaker.h"
#include "ui/ui.h"

namespace {

// Drives the pointer, the waits, the centred boxes, the text cursor and the beeps against a
// headless backend, which plays a script of mouse and key steps and records what is shown and
// sounded. Steps are queued first and taken one after another as the code under test polls, so the
// number and order of polls decide what a test sees. Pauses keep later steps from arriving too
// early, and an exhausted script throws instead of hanging. Each test starts with no keys waiting,
// the full pointer range and a hidden pointer.
class Ui : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_backend(&hb);
    pc::con_reset();
    while (pc::key_waiting()) pc::get_key();
    mix::ui_reset();
    mix::pointer_reset();
    mix::pointer_shape(0, 0xFFFF, 0x4F00);
    mix::pointer_xrange(1, 639);
    mix::pointer_yrange(1, 399);
    // This has to follow pointer_reset, which shows the pointer when a mouse answers.
    mix::pointer_show(0);
  }
  void TearDown() override { pc::use_backend(nullptr); }
  pc::HeadlessBackend hb;
};

struct ShowCase {
  const char* name;
  std::vector<int> calls;
  bool shown;
};

class PointerShow : public Ui, public ::testing::WithParamInterface<ShowCase> {};

// The last call alone decides. A counter would still stand at 1 after show, show, hide and leave
// the pointer visible, and after hide, hide, show it would stand at -1 and keep it hidden.
TEST_P(PointerShow, CallsDoNotNest) {
  for (int c : GetParam().calls) mix::pointer_show(c);
  EXPECT_EQ(mix::pointer_shown(), GetParam().shown);
  EXPECT_EQ(pc::mouse_is_visible(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Sequences, PointerShow,
                         ::testing::Values(ShowCase{"show", {1}, true},
                                           ShowCase{"show_show_hide", {1, 1, 0}, false},
                                           ShowCase{"hide_hide_show", {0, 0, 1}, true},
                                           ShowCase{"show_hide_show", {1, 0, 1}, true},
                                           ShowCase{"hide_only", {0}, false}),
                         [](const ::testing::TestParamInfo<ShowCase>& i) { return std::string(i.param.name); });

TEST_F(Ui, ResetShowsThePointerOnlyWhenAMouseAnswers) {
  // The pointer is shown first, so that the reset without a mouse has something to hide.
  mix::pointer_show(1);
  hb.set_mouse(false);
  mix::PointerStatus st = mix::pointer_reset();
  EXPECT_EQ(st.status, 0);
  EXPECT_FALSE(mix::pointer_shown());
  EXPECT_FALSE(pc::mouse_is_visible());
  hb.set_mouse(true);
  st = mix::pointer_reset();
  EXPECT_NE(st.status, 0);
  EXPECT_TRUE(mix::pointer_shown());
}

TEST_F(Ui, PointerShowsInTheScreenNotInTheCells) {
  pc::con_attr(0x70);
  pc::con_clear();
  hb.move(20, 10);
  mix::pointer_show(1);
  mix::pointer_read();
  // The answer is not needed: the call is made for its poll, after which the shown screen is
  // compared with the cells.
  pc::key_waiting();
  EXPECT_EQ(hb.shown_attr(20, 10), 0x70 ^ 0x4F);
  EXPECT_EQ(pc::con_attr_at(20, 10), 0x70);
  // The position counts 8 units to a column and to a row, so units 152 to 159 are column 20.
  EXPECT_EQ(mix::mouse.x / 8 + 1, 20);
  EXPECT_EQ(mix::mouse.y / 8 + 1, 10);
}

struct ShapeCase {
  uint16_t screen_mask, cursor_mask;
  uint8_t ch, attr;  // what the cell 'A' in 0x70 shows under the pointer
};

class PointerShape : public Ui, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(PointerShape, CellUnderThePointerIsAndedThenXored) {
  pc::con_attr(0x70);
  pc::con_clear();
  pc::con_set_char(20, 10, 'A');
  // For the cell 0x7041, the masks 0x00FF and 0x4F00 give 0x0041 and then 0x4F41, an 'A' in 0x4F.
  // With the XOR done first, the AND would wipe the attribute and leave 0x0041.
  mix::pointer_shape(0, GetParam().screen_mask, GetParam().cursor_mask);
  hb.move(20, 10);
  mix::pointer_show(1);
  mix::pointer_read();
  pc::key_waiting();
  EXPECT_EQ(hb.shown_char(20, 10), GetParam().ch);
  EXPECT_EQ(hb.shown_attr(20, 10), GetParam().attr);
  EXPECT_EQ(pc::con_char_at(20, 10), 'A');
  EXPECT_EQ(hb.shown_char(21, 10), ' ');
}

// The cell is attribute * 256 + character: 0x7041.
INSTANTIATE_TEST_SUITE_P(Masks, PointerShape,
                         ::testing::Values(ShapeCase{0xFFFF, 0x4F00, 'A', 0x3F}, ShapeCase{0x00FF, 0x4F00, 'A', 0x4F},
                                           ShapeCase{0xFF00, 0x00DB, 0xDB, 0x70},
                                           ShapeCase{0x0FFF, 0x0000, 'A', 0x00},
                                           ShapeCase{0xFFF0, 0x0001, 0x41, 0x70}));

TEST_F(Ui, RangesLimitThePointer) {
  mix::pointer_xrange(80, 159);  // columns 11 to 20
  mix::pointer_yrange(16, 39);   // rows 3 to 5
  const struct {
    int col, row;
    int want_col, want_row;
  } cases[] = {{1, 1, 11, 3}, {15, 4, 15, 4}, {40, 40, 20, 5}, {80, 50, 20, 5}};
  for (const auto& c : cases) {
    hb.move(c.col, c.row);
    mix::pointer_read();
    EXPECT_EQ(mix::mouse.x / 8 + 1, c.want_col) << c.col << "," << c.row;
    EXPECT_EQ(mix::mouse.y / 8 + 1, c.want_row) << c.col << "," << c.row;
  }
  // As start-up sets them, unit 1 is column 1 and row 1.
  mix::pointer_xrange(1, 639);
  mix::pointer_yrange(1, 399);
  // Two moves are queued and each pointer_read takes one, so the first corner is checked before
  // the second read.
  hb.move(1, 1).move(80, 50);
  mix::pointer_read();
  EXPECT_EQ(mix::mouse.x, 1);
  EXPECT_EQ(mix::mouse.y, 1);
  mix::pointer_read();
  EXPECT_EQ(mix::mouse.x / 8 + 1, 80);
  EXPECT_EQ(mix::mouse.y / 8 + 1, 50);
}

// A script's first step comes with the first poll, which in wait_any is the
// check for keys typed before; a pause puts what follows after the start.
TEST_F(Ui, WaitAnyEndsOnAKeyAndTakesIt) {
  // Without the first pause, 'x' would come with the check for old keys and be dropped as one
  // typed before the wait.
  hb.pause(20).key('x').pause(100).key('y');
  mix::wait_any();
  EXPECT_EQ(pc::get_key(), 'y');
}

TEST_F(Ui, WaitAnyDropsKeysThatWereWaitingBefore) {
  hb.key('a').key('b').pause(100).click(5, 5).pause(100).key('z');
  mix::wait_any();
  // The two steps left are the last pause and 'z'. Had 'a' or 'b' ended the wait, the click would
  // still be among them.
  EXPECT_EQ(hb.steps_left(), 2u);  // ended by the click
  EXPECT_EQ(pc::get_key(), 'z');
}

TEST_F(Ui, HeldClickEndsTheWaitOnlyAtTheReleaseAndKeysMeanwhileAreDropped) {
  hb.press(7, 3).pause(50).key('k').pause(50).release(7, 3).pause(100).key('n');
  mix::wait_any();
  EXPECT_EQ(mix::mouse.buttons, 0);
  // The steps are counted before key_waiting is called, since that poll can move the script on.
  EXPECT_EQ(hb.steps_left(), 2u) << "returned before the release";
  EXPECT_FALSE(pc::key_waiting()) << "the key typed during the hold is still there";
  EXPECT_EQ(pc::get_key(), 'n');
}

TEST_F(Ui, RightClickEndsTheWaitToo) {
  hb.click(1, 1, 2).pause(100).key('n');
  mix::wait_any();
  EXPECT_EQ(pc::get_key(), 'n');
}

TEST_F(Ui, WaitAnyWithNothingComingFailsTheTestInsteadOfHanging) {
  EXPECT_THROW(mix::wait_any(), pc::ScriptExhausted);
}

TEST_F(Ui, WaitReleaseReturnsAtOnceWithNoButtonAndWaitsForOneHeld) {
  // The script is empty, so a wait for input would throw; no exception means that there was none.
  EXPECT_NO_THROW(mix::wait_release());  // nothing held: no wait at all
  EXPECT_EQ(mix::mouse.buttons, 0);
  hb.press(2, 2).pause(200).release(2, 2).key('q');
  // This read takes the press from the script. Without it no button would count as held and
  // wait_release would return at once.
  mix::pointer_read();
  ASSERT_EQ(mix::mouse.buttons, 1);
  uint64_t t0 = pc::clock_ms();
  mix::wait_release();
  EXPECT_EQ(mix::mouse.buttons, 0);
  EXPECT_GE(pc::clock_ms() - t0, 200u) << "returned while the button was held";
  EXPECT_EQ(pc::get_key(), 'q');
}

TEST_F(Ui, WaitReleaseWithAKeyQueuedStillSeesTheRelease) {
  hb.press(2, 2).key('k').pause(30).release(2, 2);
  mix::pointer_read();
  pc::key_waiting();  // the key is now queued; reads no longer wait on input
  mix::wait_release();
  EXPECT_EQ(mix::mouse.buttons, 0);
  EXPECT_EQ(pc::get_key(), 'k') << "wait_release alone keeps keys";
}

// An image of (w + 1) x (h + 1) cells, each cell telling its place.
std::vector<uint8_t> image(int w, int h) {
  std::vector<uint8_t> img;
  for (int r = 0; r <= h; ++r)
    for (int c = 0; c <= w; ++c) {
      // Each cell is a character followed by its attribute, row after row, the layout that
      // get_centred also fills in.
      img.push_back(static_cast<uint8_t>('A' + (r + c) % 26));
      img.push_back(0x1F);
    }
  return img;
}

TEST_F(Ui, PutCentred61By24PutsTheBoxItsShadowAndGivesTheCorner) {
  pc::con_attr(0x07);
  pc::con_clear();
  std::vector<uint8_t> img = image(61, 24);
  uint16_t corner = mix::put_centred(61, 24, img.data(), 1);
  // The corner comes back packed, the row in the high byte and the column in the low one: row 13,
  // column 10.
  EXPECT_EQ(corner, 13 * 256 + 10);
  for (int row = 1; row <= 50; ++row)
    for (int col = 1; col <= 80; ++col) {
      // Sizes are one less than the cell counts, so the box reaches column 10 + 61 = 71 and row 13
      // + 24 = 37. The shadow lies one cell further right and down and begins one cell in from the
      // box's top and left edges.
      bool box = col >= 10 && col <= 71 && row >= 13 && row <= 37;
      bool shadow = (col == 72 && row >= 14 && row <= 38) || (row == 38 && col >= 11 && col <= 72);
      SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
      if (box) {
        ASSERT_EQ(pc::con_char_at(col, row), 'A' + ((row - 13) + (col - 10)) % 26);
        ASSERT_EQ(pc::con_attr_at(col, row), 0x1F);
      } else if (shadow) {
        ASSERT_EQ(pc::con_char_at(col, row), 177);
        ASSERT_EQ(pc::con_attr_at(col, row), 0x08);
      } else {
        ASSERT_EQ(pc::con_char_at(col, row), ' ');
        ASSERT_EQ(pc::con_attr_at(col, row), 0x07);
      }
    }
}

struct CentreCase {
  int w, h;
  int left, top;
};

class Centre : public Ui, public ::testing::WithParamInterface<CentreCase> {};

// The expected corners follow 40 - w / 2 and 25 - h / 2 in whole numbers. Widths 45 and 44 both
// give column 18, and heights 10 and 11 both give row 20.
TEST_P(Centre, OddSizesLoseTheirHalfRemainder) {
  std::vector<uint8_t> img = image(GetParam().w, GetParam().h);
  uint16_t corner = mix::put_centred(GetParam().w, GetParam().h, img.data(), 0);
  EXPECT_EQ(corner & 0xFF, GetParam().left);
  EXPECT_EQ(corner >> 8, GetParam().top);
  EXPECT_EQ(pc::con_char_at(GetParam().left, GetParam().top), 'A');
  EXPECT_NE(pc::con_char_at(GetParam().left + GetParam().w + 1, GetParam().top + 1), 177) << "no shadow asked";
}

INSTANTIATE_TEST_SUITE_P(Sizes, Centre,
                         ::testing::Values(CentreCase{45, 10, 18, 20}, CentreCase{44, 10, 18, 20},
                                           CentreCase{46, 11, 17, 20}, CentreCase{36, 15, 22, 18},
                                           CentreCase{0, 0, 40, 25}));

TEST_F(Ui, GetCentredTwoLargerSavesTheBoxWithItsShadow) {
  pc::con_attr(0x07);
  pc::con_clear();
  std::vector<uint8_t> img = image(20, 8);
  uint16_t corner = mix::put_centred(20, 8, img.data(), 1);
  int left = corner & 0xFF, top = corner >> 8;
  // The sizes 22 and 10 stand for 23 x 11 cells of two bytes each. The area starts at column 29,
  // row 20, while the box starts at column 30, row 21, so one cell of margin surrounds the box and
  // takes in its shadow.
  std::vector<uint8_t> saved(23 * 11 * 2);
  mix::get_centred(22, 10, saved.data());
  auto at = [&](int c, int r) { return saved[((r * 23) + c) * 2]; };
  EXPECT_EQ(at(0, 0), ' ');                  // one up and left of the box
  EXPECT_EQ(at(1, 1), 'A');                  // the box's corner
  EXPECT_EQ(at(22, 10), 177);                // the shadow's far corner
  EXPECT_EQ(at(22, 1), ' ');                 // the shadow starts a row down
  EXPECT_EQ(saved[(10 * 23 + 22) * 2 + 1], 0x08);
  EXPECT_EQ(pc::con_char_at(left + 21, top + 9), 177);
}

TEST_F(Ui, ShadowReplacesWhatIsUnderneathAndStaysOnTheScreen) {
  pc::con_attr(0x4E);
  pc::con_clear();
  pc::con_goto(1, 1);
  for (int i = 0; i < 80; ++i) pc::con_putc('#');
  mix::draw_shadow(70, 0, 79, 1);  // the right column is off the screen
  // The shadow's column is one right of the 79 given, column 80, in rows 1 and 2. Its lower line
  // is row 2 from column 71, which is why column 70 stays blank.
  EXPECT_EQ(pc::con_char_at(80, 1), 177);
  EXPECT_EQ(pc::con_attr_at(80, 1), 0x08);
  EXPECT_EQ(pc::con_char_at(80, 2), 177);
  EXPECT_EQ(pc::con_char_at(71, 2), 177);
  EXPECT_EQ(pc::con_char_at(70, 2), ' ');
  EXPECT_EQ(pc::con_char_at(79, 1), '#');
  // Here the shadow would fall in column 81 and row 51. It is left out, neither wrapped nor pulled
  // back on to the last cell.
  mix::draw_shadow(75, 48, 80, 50);  // both shadow lines beyond the edge
  EXPECT_EQ(pc::con_char_at(80, 50), ' ');
}

TEST_F(Ui, CursorHidesAsOneToZeroAndComesBackInTheSavedShape) {
  pc::con_cursor_shape(0, 7);
  // The shape has to be saved before hiding, because cursor_show(1) brings back the saved shape,
  // here 0 to 7.
  mix::cursor_save();
  mix::cursor_show(0);
  uint8_t s, e;
  pc::con_get_cursor_shape(s, e);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(e, 0);
  pc::key_waiting();
  EXPECT_FALSE(hb.last_frame().cursor_visible);
  mix::cursor_show(1);
  pc::con_get_cursor_shape(s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 7);
  pc::key_waiting();
  EXPECT_TRUE(hb.last_frame().cursor_visible);
}

struct BeepCase {
  const char* name;
  void (*play)();
  std::vector<pc::Tone> tones;
  uint64_t ms;
};

class Beeps : public Ui, public ::testing::WithParamInterface<BeepCase> {};

TEST_P(Beeps, SequenceSoundsItsTonesAndEndsSilent) {
  uint64_t t0 = pc::clock_ms();
  GetParam().play();
  // This marker tone is stopped at once and recorded as {1, 0}. It is checked and then removed
  // before the sequence is compared.
  pc::tone_on(1);  // ends whatever might still sound, so it is recorded
  pc::tone_off();
  std::vector<pc::Tone> tones = hb.tones();
  ASSERT_FALSE(tones.empty());
  EXPECT_EQ(tones.back(), (pc::Tone{1, 0})) << "the sequence left a tone on";
  tones.pop_back();
  EXPECT_EQ(tones, GetParam().tones);
  // An exact match needs a clock that moves by the waits alone, not by the time the test really
  // takes.
  EXPECT_EQ(pc::clock_ms() - t0, GetParam().ms);
}

std::vector<pc::Tone> alarm() {
  std::vector<pc::Tone> t;
  // Six tones of 60 ms make 360 ms, while the case expects 480 ms in all: the other 120 ms are
  // silence, which does not appear in the list of tones.
  for (int i = 0; i < 6; ++i) t.push_back({700, 60});
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Beeps,
    ::testing::Values(BeepCase{"refuse", mix::refuse_beep, {{700, 30}, {400, 30}}, 60},
                      BeepCase{"buzz", mix::buzz_beep, {{100, 90}, {80, 90}}, 180},
                      BeepCase{"drop", mix::drop_beep, {{700, 30}, {300, 90}}, 120},
                      BeepCase{"chirp", mix::chirp_beep, {{400, 10}, {700, 10}, {1000, 10}}, 30},
                      BeepCase{"memory_alarm", mix::memory_alarm, alarm(), 480}),
    [](const ::testing::TestParamInfo<BeepCase>& i) { return std::string(i.param.name); });

}  // namespace
