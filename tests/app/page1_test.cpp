// Page 1, the options: its check boxes and their clearing rules, the
// maxima, the factor slider, the seed, the cursor and the ways out.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/configfile.h"
#include "pages/run_screen.h"
#include "pages/pages.h"
#include "platform/console.h"
#include "platform/input.h"
#include "shell/nav.h"
#include "shell/random.h"
#include "session_fixture.h"

namespace toptest {

namespace {

// These are character codes and go to key(). The function and Alt keys below are scan codes and go
// to scan(), so the two sets must not be mixed.
constexpr uint8_t kTab = 9, kEnter = 13, kEsc = 27;
// Function keys are counted up from F1's scan code, which puts F8 seven above it and F10 nine
// above it.
constexpr uint8_t kF1 = pc::kScanF1, kF8 = pc::kScanF1 + 7, kF9 = pc::kScanF1 + 8, kF10 = pc::kScanF1 + 9;
// Scan codes follow a key's place on the keyboard and not the alphabet: D is 0x20 and its
// right-hand neighbour F is 0x21.
constexpr uint8_t kAltF = 0x21, kAltM = 0x32, kAltA = 0x1E, kAltE = 0x12, kAltD = 0x20, kAltO = 0x18;

// Every box: its row, the field and the bit it stands for.
struct BoxBit {
  // Screen row, counted from 1. The tests name a box by its row alone, so no two entries may share
  // one.
  int row;
  // A pointer to member lets one table reach four different bit fields; it is applied as
  // o().*b.field.
  uint16_t mix::Options::*field;
  // Bits do not simply climb with the rows: row 34 is 0x20 while row 35 is 0x10, and row 28 jumps
  // from 0x10 to 0x40.
  uint16_t bit;
};
// The first 23 entries stand in the order of the cursor round, so entry 5 is row 17 and entry 22
// is row 40, as the cursor test expects of opt_cursor. Rows 42 and 43 come last because the cursor
// does not visit them. Row 9 is absent: its value lives in cfg.choices and not in Options.
const BoxBit kBoxBits[] = {
    {11, &mix::Options::retain_bits, 0x02},  {12, &mix::Options::retain_bits, 0x04},
    {13, &mix::Options::retain_bits, 0x08},  {14, &mix::Options::retain_bits, 0x10},
    {15, &mix::Options::retain_bits, 0x20},  {17, &mix::Options::special_bits, 0x10},
    {19, &mix::Options::special_bits, 0x01}, {20, &mix::Options::special_bits, 0x02},
    {21, &mix::Options::special_bits, 0x04}, {23, &mix::Options::maximum_bits, 0x01},
    {24, &mix::Options::maximum_bits, 0x02}, {25, &mix::Options::maximum_bits, 0x04},
    {26, &mix::Options::maximum_bits, 0x08}, {27, &mix::Options::maximum_bits, 0x10},
    {28, &mix::Options::maximum_bits, 0x40}, {30, &mix::Options::exclude_bits, 0x01},
    {31, &mix::Options::exclude_bits, 0x02}, {32, &mix::Options::exclude_bits, 0x04},
    {33, &mix::Options::exclude_bits, 0x08}, {34, &mix::Options::exclude_bits, 0x20},
    {35, &mix::Options::exclude_bits, 0x10}, {36, &mix::Options::exclude_bits, 0x40},
    {40, &mix::Options::special_bits, 0x08}, {42, &mix::Options::special_bits, 0x20},
    {43, &mix::Options::special_bits, 0x40},
};

// Columns and rows count from 1. Only characters are read, so a colour has to be checked
// separately with con_attr_at.
std::string text_at(int col, int row, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(pc::con_char_at(col + i, row));
  return s;
}

// A test prepares the options through o() or set(), queues input on user, runs the page with
// stays(), and then compares the options, the screen and the tones. The page is called directly
// and not through the main menu, so a test sees exactly what one visit does.
class Page1 : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    start_to_loop();
    // No menu loop runs here to choose the page, so the number is set by hand. Tests that expect
    // the page to stay compare against it.
    mix::nav.page = 1;
  }
  void TearDown() override {
    release();
    Session::TearDown();
  }
  // This returns a reference to the edited options, so a test can plant values the page's own
  // input would refuse, such as a factor of 0 or 150.
  mix::Options& o() { return mix::cfg.options_edit; }
  // Changes only the stored bit and not the screen, so it has to run before the page draws. A row
  // without a box matches no entry and changes nothing. Switching row 14 off in a field of 0x12
  // gives 0x12 & ~0x10 = 0x02.
  void set(int row, bool on) {
    for (const BoxBit& b : kBoxBits)
      if (b.row == row) o().*b.field = static_cast<uint16_t>(on ? (o().*b.field | b.bit) : (o().*b.field & ~b.bit));
  }
  // The rows whose bit is set; every box's mark must say the same.
  std::set<int> on_rows() {
    // Besides collecting rows, this checks each mark in column 4 against its bit, so it is
    // meaningful only after the page has drawn the current options.
    std::set<int> rows;
    for (const BoxBit& b : kBoxBits) {
      bool on = (o().*b.field & b.bit) != 0;
      EXPECT_EQ(pc::con_char_at(4, b.row), on ? 'X' : ' ') << "mark of row " << b.row;
      if (on) rows.insert(b.row);
    }
    return rows;
  }
  // Runs page 1 until the script is used up; false if it left instead.
  bool stays() {
    // The wait goes behind whatever the test has queued, so the page has dealt with that input
    // before the script runs dry.
    user.wait();
    try {
      mix::page1();
    } catch (const pc::ScriptExhausted&) {
      // Running out of script means the page was still asking for input, which is the only way out
      // of a page that does not leave by itself.
      return true;
    }
    return false;
  }
  // The track is the 50 columns 16 to 65. Each cell must be either empty track (0xB0) or bar
  // (0xB2), and the comparison adds 1 for a bar cell. The cell after the track is checked too,
  // which matters for a factor above 100.
  int bar_cells() {
    int n = 0;
    for (int col = 16; col <= 65; ++col) {
      uint8_t ch = pc::con_char_at(col, 40);
      EXPECT_TRUE(ch == 0xB0 || ch == 0xB2) << col;
      n += ch == 0xB2;
    }
    EXPECT_NE(pc::con_char_at(66, 40), 0xB2) << "the bar ran past the track";
    return n;
  }
  // The refusal buzz is recognised by its 100 Hz tone. Tones gather in hb over a whole run, so
  // loops start each case with a new backend lest an earlier buzz count again.
  bool buzzed() {
    for (const pc::Tone& t : hb.tones())
      if (t.hz == 100) return true;
    return false;
  }
};

// The key is the row switched on and the set holds the rows that must go off. Row 33 lists 17 as
// well as 26 and 13, because row 17 cannot stay on without row 13.
TEST_F(Page1, SwitchingABoxOnSwitchesOffTheBoxesAgainstIt) {
  // Each box is switched on with every other box on; what goes off with it.
  const std::map<int, std::set<int>> clears = {
      {11, {34}},     {12, {31}},     {13, {33, 32}}, {14, {35}},     {15, {36}},     {19, {}},       {20, {}},
      {21, {}},       {23, {30}},     {24, {31}},     {25, {32}},     {26, {33}},     {27, {35}},     {28, {36}},
      {30, {23}},     {31, {24, 12}}, {32, {25}},     {33, {26, 13, 17}}, {34, {11}}, {35, {27, 14}}, {36, {28, 15}},
      {40, {}},       {42, {}},       {43, {}},
  };
  int col = 3;
  for (const auto& [row, off] : clears) {
    // All boxes but the one under test start on. Any box the click clears therefore shows up,
    // whether the table expects it or not.
    for (const BoxBit& b : kBoxBits) set(b.row, b.row != row);
    user.click(col, row);
    // The column runs 3, 4, 5, 3 and so on from case to case, so all three cells get clicked
    // without tripling the table.
    col = col == 5 ? 3 : col + 1;  // any of the box's three cells
    ASSERT_TRUE(stays()) << row;
    // The expected set is every row minus those cleared, and it includes the clicked row itself.
    // Comparing whole sets also catches a box cleared by mistake.
    std::set<int> want;
    for (const BoxBit& b : kBoxBits)
      if (!off.count(b.row)) want.insert(b.row);
    EXPECT_EQ(on_rows(), want) << "switching row " << row << " on";
    EXPECT_FALSE(buzzed());
    hb = pc::HeadlessBackend();
  }
}

// Here the starting boxes are chosen case by case, since the all-on start cannot show what depends
// on direction. Row 13 going on clears row 32, yet row 32 going on leaves row 13 alone.
TEST_F(Page1, TheRulesThatAreNotSymmetric) {
  struct Case {
    const char* what;
    // Rows on before the click; the boxes not named are off. The set after the click is just as
    // complete.
    std::set<int> before;
    int row;
    std::set<int> after;
    bool buzz;
  } cases[] = {
      {"row 32 on leaves row 13 on", {13}, 32, {13, 32}, false},
      {"row 13 on with 32 and 33 on", {32, 33}, 13, {13}, false},
      {"row 33 on clears 13 and with it 17; 26 was off", {13, 17}, 33, {33}, false},
      {"row 36 on clears 28", {28}, 36, {36}, false},
      {"row 13 off takes row 17 with it", {13, 17, 19}, 13, {19}, false},
      {"row 17 with row 13 off buzzes and stays off", {}, 17, {}, true},
      {"row 17 with row 13 on", {13}, 17, {13, 17}, false},
      {"row 17 off again", {13, 17}, 17, {13}, false},
      {"row 40 switches the factor", {}, 40, {40}, false},
      {"rows without a box: 16", {11}, 16, {11}, false},
      {"rows without a box: 18", {11}, 18, {11}, false},
      {"rows without a box: 22", {11}, 22, {11}, false},
      {"rows without a box: 29", {11}, 29, {11}, false},
  };
  for (const Case& c : cases) {
    // Each box is written, on or off, so nothing of the previous case remains in the options.
    for (const BoxBit& b : kBoxBits) set(b.row, c.before.count(b.row) != 0);
    user.click(4, c.row);
    ASSERT_TRUE(stays()) << c.what;
    EXPECT_EQ(on_rows(), c.after) << c.what;
    EXPECT_EQ(buzzed(), c.buzz) << c.what;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Page1, CursorWrapsAndSpaceActsOnItsRow) {
  // Row 11 highlighted on entry: the three box cells XOR 0x60.
  ASSERT_TRUE(stays());
  // XOR with 0x60 turns 0x0F into 0x6F. Applying it a second time restores the old colour, which
  // is how a row left by the cursor can be checked against its plain attribute.
  EXPECT_EQ(pc::con_attr_at(3, 11), 0x0F ^ 0x60);
  EXPECT_EQ(pc::con_attr_at(6, 11), 0x70);
  EXPECT_EQ(pc::con_attr_at(3, 12), 0x0F);

  hb = pc::HeadlessBackend();
  // Up from index 0 must wrap to index 22 and pass over the boxes on rows 42 and 43.
  user.scan(pc::kScanUp).key(' ');  // to row 40, the factor switch
  ASSERT_TRUE(stays());
  EXPECT_EQ(mix::opt_cursor, 22);
  EXPECT_EQ(pc::con_attr_at(4, 40), 0x0F ^ 0x60);
  EXPECT_EQ(pc::con_attr_at(4, 11), 0x0F);
  EXPECT_EQ(on_rows(), std::set<int>{40});

  hb = pc::HeadlessBackend();
  // The cursor still stands at index 22 from the run before, so the first Down wraps to 0 and five
  // more reach index 5. Row 16 has no box and takes no step.
  user.scan(pc::kScanDown);  // from row 40 round to 11
  for (int i = 0; i < 5; ++i) user.scan(pc::kScanDown);  // 11 12 13 14 15 to 17
  user.key(' ');  // row 17 with 13 off
  ASSERT_TRUE(stays());
  EXPECT_EQ(mix::opt_cursor, 5);
  EXPECT_TRUE(buzzed());
  EXPECT_EQ(on_rows(), std::set<int>{40});
  // Only one row is highlighted.
  std::vector<uint8_t> img = image(9);
  // The image begins at screen row 5 with 80 cells a row and two bytes a cell, character then
  // attribute. For row 17, column 4 that is cell 12 * 80 + 3 = 963, attribute at byte 1927.
  for (int row = 11; row <= 42; ++row)
    EXPECT_EQ(pc::con_attr_at(4, row), img[2 * static_cast<size_t>((row - 5) * 80 + 3) + 1] ^ (row == 17 ? 0x60 : 0))
        << row;

  // The cursor stays on its row across a visit to another page.
  hb = pc::HeadlessBackend();
  user.key(kTab);
  EXPECT_FALSE(stays());
  EXPECT_EQ(mix::nav.page, 3);
  // The page left on Tab, so a new backend drops whatever the script still held before page 1 is
  // entered again.
  hb = pc::HeadlessBackend();
  ASSERT_TRUE(stays());
  EXPECT_EQ(pc::con_attr_at(4, 17), 0x0F ^ 0x60);
}

TEST_F(Page1, BalanceModeBoxUnderFitModeWithItsOwnAltKey) {
  // The whole field is compared with 0x40, so a key that also touched fit mode's 0x20 would fail.
  user.scan(kAltD);
  ASSERT_TRUE(stays());
  EXPECT_EQ(o().special_bits, 0x40);
  EXPECT_EQ(pc::con_char_at(4, 43), 'X');
  EXPECT_EQ(pc::con_char_at(4, 42), ' ') << "fit mode stays as it was";
  EXPECT_EQ(text_at(7, 43, 12), "Balance mode");
  // A click on its box switches it off again; fit mode's key leaves it be.
  hb = pc::HeadlessBackend();
  // Starting from 0x40, Alt+M adds 0x20 to make 0x60, and the click on row 43 takes 0x40 away,
  // leaving 0x20.
  user.scan(kAltM).click(4, 43);
  ASSERT_TRUE(stays());
  EXPECT_EQ(o().special_bits, 0x20);
  EXPECT_EQ(pc::con_char_at(4, 43), ' ');
  // A page drawn with the bit set shows the mark.
  hb = pc::HeadlessBackend();
  // The bit is planted without any input, so the mark can only come from drawing the page and not
  // from a toggle.
  o().special_bits = 0x40;
  ASSERT_TRUE(stays());
  EXPECT_EQ(pc::con_char_at(4, 43), 'X');
}

TEST_F(Page1, FitModeBoxAndItsAltKeyStayOutOfTheCursorRound) {
  user.scan(kAltM);
  ASSERT_TRUE(stays());
  EXPECT_EQ(o().special_bits, 0x20);
  EXPECT_EQ(pc::con_char_at(4, 42), 'X');
  hb = pc::HeadlessBackend();
  user.scan(kAltM);
  ASSERT_TRUE(stays());
  EXPECT_EQ(o().special_bits, 0);
  EXPECT_EQ(pc::con_char_at(4, 42), ' ');
  // 23 rows in the round: 23 Downs come back to where they started.
  hb = pc::HeadlessBackend();
  // Were row 42 part of the round, 23 steps would end on the last index and not back at 0.
  for (int i = 0; i < 23; ++i) user.scan(pc::kScanDown);
  ASSERT_TRUE(stays());
  EXPECT_EQ(mix::opt_cursor, 0);
}

TEST_F(Page1, StartFromTheRecordedMapsBoxByItsAltKeyAndByClick) {
  // The default file here is TINY: off at start.
  ASSERT_EQ(mix::cfg.choices.from_original, std::optional<bool>(false));
  ASSERT_TRUE(stays());
  EXPECT_EQ(pc::con_char_at(4, 9), ' ');
  hb = pc::HeadlessBackend();
  // The choice is an optional, and comparing it with optional(true) or optional(false) also fails
  // if it holds no value at all.
  user.scan(kAltO);
  ASSERT_TRUE(stays());
  EXPECT_EQ(mix::cfg.choices.from_original, std::optional<bool>(true));
  EXPECT_EQ(pc::con_char_at(4, 9), 'X');
  EXPECT_TRUE(mix::page_run_request().from_original);
  // The options' fields are not touched, and the round has its 23 rows.
  EXPECT_EQ(on_rows(), std::set<int>{});
  hb = pc::HeadlessBackend();
  // The 23 Downs return to index 0 only if the click on row 9 left the cursor where it was and the
  // row is no stop in the round.
  user.click(4, 9);
  for (int i = 0; i < 23; ++i) user.scan(pc::kScanDown);
  ASSERT_TRUE(stays());
  EXPECT_EQ(mix::cfg.choices.from_original, std::optional<bool>(false));
  EXPECT_EQ(pc::con_char_at(4, 9), ' ');
  EXPECT_FALSE(mix::page_run_request().from_original);
  EXPECT_EQ(mix::opt_cursor, 0);
}

TEST_F(Page1, StartFromTheRecordedMapsIsOnWhenTheDefaultFileIsHuge) {
  // SetUp has already started the program with the other default file. The new file must be
  // written first and the program released and started again for the choice to follow it.
  mix::write_config_file("DEFAULT.MXL", mix::kSaveHuge);
  release();
  start_to_loop();
  EXPECT_EQ(mix::cfg.choices.from_original, std::optional<bool>(true));
  ASSERT_TRUE(stays());
  EXPECT_EQ(pc::con_char_at(4, 9), 'X');
  EXPECT_TRUE(mix::page_run_request().from_original);
}

// The bar has half as many cells as the factor, rounded down and held to 50: 49 gives 24, 1 gives
// 0, 150 gives 50. A click on the track gives two per column, so column 40 is (40 - 15) * 2 = 50.
// The held-button cases pause long enough to reach the limit and show that stepping stops there.
TEST_F(Page1, FactorSliderEndsStepsAndField) {
  struct Case {
    const char* what;
    int start;
    std::function<void(Person&)> script;
    int factor;
    int bar;
  } cases[] = {
      {"1 shows no bar", 1, [](Person&) {}, 1, 0},
      {"2 shows one cell", 2, [](Person&) {}, 2, 1},
      {"3 shows one cell", 3, [](Person&) {}, 3, 1},
      {"100 shows all 50", 100, [](Person&) {}, 100, 50},
      {"below 1 on entry is raised to 1", 0, [](Person&) {}, 1, 0},
      {"track column 16 gives 2", 50, [](Person& p) { p.click(16, 40); }, 2, 1},
      {"track column 65 gives 100", 50, [](Person& p) { p.click(65, 40); }, 100, 50},
      {"track column 40", 50, [](Person& p) { p.click(40, 40); }, 50, 25},
      {"column 66 is past the track", 50, [](Person& p) { p.click(66, 40); }, 50, 25},
      {"Left", 50, [](Person& p) { p.scan(pc::kScanLeft); }, 49, 24},
      {"Left at 1", 1, [](Person& p) { p.scan(pc::kScanLeft); }, 1, 0},
      {"Right at 100", 100, [](Person& p) { p.scan(pc::kScanRight); }, 100, 50},
      {"Home", 50, [](Person& p) { p.scan(pc::kScanHome); }, 1, 0},
      {"End", 50, [](Person& p) { p.scan(pc::kScanEnd); }, 100, 50},
      {"step cell 7 at 1", 1, [](Person& p) { p.click(7, 40); }, 1, 0},
      {"step cell 13 at 100", 100, [](Person& p) { p.click(13, 40); }, 100, 50},
      {"step cell 7 at 2", 2, [](Person& p) { p.click(7, 40); }, 1, 0},
      {"held on 7 steps down to 1", 50,
       [](Person& p) { p.hb.pause(200).press(7, 40).pause(3000).release(7, 40); }, 1, 0},
      {"held on 13 steps up to 100", 50,
       [](Person& p) { p.hb.pause(200).press(13, 40).pause(3000).release(13, 40); }, 100, 50},
      {"Alt+F, 500 is held to 100", 50,
       [](Person& p) { p.scan(kAltF).key('5').key('0').key('0').key(kEnter); }, 100, 50},
      {"a click on the field, Enter on nothing gives 1", 50,
       [](Person& p) { p.click(10, 40).key(kEnter); }, 1, 0},
      {"above 100 from a file stays, the bar stops at the track's end", 150, [](Person&) {}, 150, 50},
      {"above 100, Left steps down from it", 150, [](Person& p) { p.scan(pc::kScanLeft); }, 149, 50},
  };
  for (const Case& c : cases) {
    // The value goes straight into the field, past the page's own limits, as a value read from a
    // file would.
    o().factor = static_cast<int16_t>(c.start);
    c.script(user);
    ASSERT_TRUE(stays()) << c.what;
    EXPECT_EQ(o().factor, c.factor) << c.what;
    EXPECT_EQ(bar_cells(), c.bar) << c.what;
    char want[8];
    // Three places, right-aligned, match columns 9 to 11: a factor of 1 is two blanks and a 1.
    std::snprintf(want, sizeof want, "%3d", c.factor);
    EXPECT_EQ(text_at(9, 40, 3), want) << c.what;
    EXPECT_EQ(pc::con_attr_at(9, 40), 0x70) << c.what;
    EXPECT_EQ(pc::con_char_at(13, 40), 0x10) << c.what << ": the step cell is intact";
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Page1, MaximaFieldsByClickAndAltKey) {
  // Six different values show that each field reads its own element; element i is on row 23 + i.
  o().maximum = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(stays());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(text_at(36, 23 + i, 2), " " + std::to_string(i + 1));
  hb = pc::HeadlessBackend();
  user.click(37, 25).key('1').key('5').key('0').key(kEnter);  // 150 is refused at the third digit, 15
  // Enter on an empty field stores 0 here, while the factor field turns the same input into 1.
  user.scan(kAltA).key(kEnter);
  user.scan(kAltE).key('9').key('9').key(kEnter);
  ASSERT_TRUE(stays());
  EXPECT_EQ(o().maximum[2], 15);
  EXPECT_EQ(o().maximum[0], 0);
  EXPECT_EQ(o().maximum[3], 99);
  EXPECT_EQ(text_at(36, 25, 2), "15");
  EXPECT_EQ(text_at(36, 23, 2), " 0");
  EXPECT_EQ(pc::con_attr_at(36, 25), 0x70);
  // Column 38 is not the field.
  hb = pc::HeadlessBackend();
  // The click opens no field, so the 7 and Enter reach the page itself and must change nothing.
  user.click(38, 24).key('7').key(kEnter);
  ASSERT_TRUE(stays());
  EXPECT_EQ(o().maximum[1], 2);
}

TEST_F(Page1, SeedByFieldAndByDraws) {
  user.scan(kF10).key('4').key('2').key(kEnter);
  ASSERT_TRUE(stays());
  EXPECT_EQ(mix::nav.seed, 42);
  EXPECT_EQ(text_at(27, 3, 4), "  42");
  EXPECT_EQ(pc::con_attr_at(27, 3), 0x70);

  hb = pc::HeadlessBackend();
  // The field holds four digits, so the fifth 9 is dropped and the seed is 9999.
  user.click(30, 3).key('9').key('9').key('9').key('9').key('9').key(kEnter);
  ASSERT_TRUE(stays());
  EXPECT_EQ(mix::nav.seed, 9999);

  // F9: one draw; the button held on the roll: a draw each pass, the last
  // one stays.
  hb = pc::HeadlessBackend();
  mix::rng_seed(77);
  user.scan(kF9);
  ASSERT_TRUE(stays());
  // Seeding again with the same value replays the page's draw. The scaling maps 0 to 32767 onto 0
  // to 9999; a draw of 16384 gives 5000.
  mix::rng_seed(77);
  EXPECT_EQ(mix::nav.seed, mix::rng_next() * 10000u / 32768u);

  hb = pc::HeadlessBackend();
  mix::rng_seed(5);
  user.hb.pause(200).press(40, 3).pause(500).release(40, 3);
  ASSERT_TRUE(stays());
  // How many draws fit into the hold is not known beforehand. The end state is kept, and the loop
  // below replays from seed 5 until it meets that state, which works only if the page draws for
  // nothing else.
  uint32_t state = mix::rng_state();
  int draws = 0;
  mix::rng_seed(5);
  uint16_t last = 0;
  // The limit ends the loop if the state is never met.
  while (mix::rng_state() != state && draws < 10000) {
    last = static_cast<uint16_t>(mix::rng_next() * 10000u / 32768u);
    ++draws;
  }
  EXPECT_GT(draws, 3);
  EXPECT_EQ(mix::nav.seed, last);
  EXPECT_EQ(text_at(27, 3, 4), std::string(4 - std::to_string(last).size(), ' ') + std::to_string(last));
}

TEST_F(Page1, WaysOut) {
  struct Case {
    const char* what;
    std::function<void(Person&)> script;
    bool leaves;
    // Action 1 is quit and 2 is run; 0 means a mere change of page. The return page is where the
    // picture pages lead back to, and is written only on the way to page 4.
    int page, action, return_page;
  } cases[] = {
      {"Tab", [](Person& p) { p.key(kTab); }, true, 3, 0, 0},
      {"Shift+Tab", [](Person& p) { p.scan(pc::kScanShiftTab); }, true, 2, 0, 0},
      {"Esc", [](Person& p) { p.key(kEsc); }, true, 1, 1, 0},
      {"F1", [](Person& p) { p.scan(kF1); }, true, 1, 2, 0},
      {"F8", [](Person& p) { p.scan(kF8); }, true, 4, 0, 1},
      {"tab of page 2, column 6", [](Person& p) { p.click(6, 6); }, true, 2, 0, 0},
      {"tab of page 2, column 21", [](Person& p) { p.click(21, 7); }, true, 2, 0, 0},
      {"column 5 of the tabs is a box column", [](Person& p) { p.click(5, 6); }, false, 1, 0, 0},
      {"column 22 of the tabs", [](Person& p) { p.click(22, 5); }, false, 1, 0, 0},
      {"tab of page 3", [](Person& p) { p.click(58, 7); }, true, 3, 0, 0},
      {"quit button", [](Person& p) { p.click(59, 3); }, true, 1, 1, 0},
      {"left of the quit button", [](Person& p) { p.click(58, 3); }, false, 1, 0, 0},
      {"run button", [](Person& p) { p.click(20, 49); }, true, 1, 2, 0},
      {"picture button", [](Person& p) { p.click(54, 44); }, true, 4, 0, 1},
      {"between the buttons", [](Person& p) { p.click(30, 46); }, false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    mix::nav = mix::Nav{};
    // Clearing the return page lets a case see whether the page wrote it.
    mix::nav.return_page = 0;
    c.script(user);
    // This call runs the page, so it has to come before the checks of nav.
    EXPECT_EQ(!stays(), c.leaves) << c.what;
    EXPECT_EQ(mix::nav.page, c.page) << c.what;
    EXPECT_EQ(mix::nav.action, c.action) << c.what;
    // The done flag is raised for quit and run only; a change of page leaves it down.
    EXPECT_EQ(mix::nav.page_done, c.action != 0) << c.what;
    EXPECT_EQ(mix::nav.return_page, c.return_page) << c.what;
    hb = pc::HeadlessBackend();
  }
}

TEST_F(Page1, RightClickReportsTheCellAndChangesNothing) {
  // The cell is the mark of row 13's box, which a left click would switch on.
  user.click(4, 13, 2);
  ASSERT_TRUE(stays());
  EXPECT_EQ(text_at(2, 4, 11), "[X: 4 Y:13]");
  EXPECT_EQ(pc::con_attr_at(2, 4), 0x7F);
  EXPECT_EQ(o().retain_bits, 0);
}

TEST_F(Page1, BackdropUnderEverythingThePageWrites) {
  std::vector<uint8_t> img = image(9);
  ASSERT_TRUE(stays());
  for (int row = 5; row <= 43; ++row)
    for (int col = 1; col <= 80; ++col) {
      // These are the cursor's three cells on row 11, the factor number, the slider track and the
      // maxima. Everything else, unticked boxes included, must equal the image.
      bool written = (row == 11 && col >= 3 && col <= 5) || (row == 40 && col >= 9 && col <= 11) ||
                     (row == 40 && col >= 16 && col <= 65) || (row >= 23 && row <= 28 && col >= 36 && col <= 37);
      if (written) continue;
      size_t i = 2 * static_cast<size_t>((row - 5) * 80 + col - 1);
      EXPECT_EQ(pc::con_char_at(col, row), img[i]) << col << "," << row;
      EXPECT_EQ(pc::con_attr_at(col, row), img[i + 1]) << col << "," << row;
    }
}

}  // namespace

}  // namespace toptest
