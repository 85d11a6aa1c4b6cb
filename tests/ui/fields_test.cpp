// The two line editors: what they return, what the field shows after, the
// refusals and the text cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/input.h"
#include "platform/speaker.h"
#include "ui/fields.h"
#include "ui/ui.h"

namespace {

// Scripts key presses into a headless console, runs mix::input_number or mix::input_text on a
// field, then checks the value returned, the cells, the cursor and the refusal tones. The whole
// script is queued before the editor is called, because the call returns only when the editing
// ends. A script that runs out while the editor still waits throws pc::ScriptExhausted, and two
// tests use this to look at the field in the middle of an edit. Both editors share the fixture's
// row of '#', which shows how far a field writes.
constexpr uint8_t kBs = 8, kEnter = 13, kEsc = 27;
const std::vector<pc::Tone> kRefuse = {{700, 30}, {400, 30}};

class Fields : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_backend(&hb);
    pc::con_reset();
    mix::ui_reset();
    pc::con_cursor_shape(6, 7);
    // The save takes the shape 6 to 7 set just above, so it has to come before the hiding. The
    // other way round, the hidden shape would be the saved one.
    mix::cursor_save();
    mix::cursor_show(0);
    // Something under the field, so that blanking shows.
    pc::con_attr(0x70);
    for (int c = 20; c <= 80; ++c) pc::con_set_char(c, 3, '#');
  }
  // The backend is a member of the fixture and dies with it, so the console must let go of its
  // address first.
  void TearDown() override { pc::use_backend(nullptr); }
  std::string text(int col, int row, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(pc::con_char_at(col + i, row));
    return s;
  }
  // The tones of the run, the silence that ends each sequence left out.
  std::vector<pc::Tone> tones() {
    // Starting another tone ends one that still sounds, so that it is recorded too. This adds an
    // entry of its own, which pop_back takes off again.
    pc::tone_on(1);
    pc::tone_off();
    std::vector<pc::Tone> t = hb.tones();
    t.pop_back();
    return t;
  }
  pc::HeadlessBackend hb;
};

struct NumberCase {
  const char* what;
  std::string keys;  // '\0' bytes stand for the start of a two-byte key
  int width;
  uint16_t min, max;
  uint16_t value;
  const char* shown;
  int refusals;
};

class NumberField : public Fields, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberField, ReturnsClampsAndShows) {
  const NumberCase& c = GetParam();
  for (char k : c.keys) hb.key(static_cast<uint8_t>(k));
  hb.key(kEnter);
  SCOPED_TRACE(c.what);
  EXPECT_EQ(mix::input_number(27, 3, 0x7F, c.width, c.min, c.max), c.value);
  EXPECT_EQ(text(27, 3, c.width), c.shown);
  EXPECT_EQ(text(27 + c.width, 3, 1), "#") << "wrote past the field";
  for (int i = 0; i < c.width; ++i) EXPECT_EQ(pc::con_attr_at(27 + i, 3), 0x7F);
  std::vector<pc::Tone> want;
  for (int i = 0; i < c.refusals; ++i) want.insert(want.end(), kRefuse.begin(), kRefuse.end());
  EXPECT_EQ(tones(), want);
}

using namespace std::string_literals;

// Keys holding a NUL need the s suffix, as a plain literal would stop there. Some literals are
// split so that an escape does not swallow the character after it: "\05" would be a single byte.
// The value 65537 wraps to 1 before the limits apply; limited first, it would come out as 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberField,
    ::testing::Values(
        NumberCase{"Enter on nothing gives the minimum", "", 3, 1, 100, 1, "1  ", 0},
        NumberCase{"Enter on nothing with minimum 0", "", 2, 0, 99, 0, "0 ", 0},
        NumberCase{"above the maximum becomes it", "500", 3, 1, 100, 100, "100", 0},
        NumberCase{"a fifth digit is refused", "12345", 4, 0, 9999, 1234, "1234", 1},
        NumberCase{"9999 is taken", "9999", 4, 0, 9999, 9999, "9999", 0},
        NumberCase{"backspace drops the last digit", "12\b3", 4, 0, 9999, 13, "13  ", 0},
        NumberCase{"backspace on empty is silent", "\b\b7", 2, 0, 99, 7, "7 ", 0},
        NumberCase{"Esc and letters are passed over", "\x1b" "4x2", 2, 0, 99, 42, "42", 0},
        NumberCase{"a two-byte key's digit byte counts", "\0" "5"s, 2, 0, 99, 5, "5 ", 0},
        NumberCase{"a cursor key's byte is passed over", "1\0\x48"s, 2, 0, 99, 1, "1 ", 0},
        NumberCase{"leading zeros", "007", 3, 1, 100, 7, "7  ", 0},
        NumberCase{"low 16 bits of a long number", "65537", 20, 0, 65535, 1,
                   "1                   ", 0}));

TEST_F(Fields, NumberFieldBlanksEchoesAndShowsTheCursorOnlyWhileEditing) {
  hb.key('4');
  hb.key(kEnter);
  EXPECT_EQ(mix::input_number(27, 3, 0x7F, 4, 0, 9999), 4);
  pc::show_screen();
  EXPECT_FALSE(hb.last_frame().cursor_visible);
  uint8_t s, e;
  // A start line greater than the end line is how a hidden cursor reads back.
  pc::con_get_cursor_shape(s, e);
  EXPECT_GT(s, e) << "the cursor stays shown";
}

TEST_F(Fields, NumberFieldStartsAsAZeroAndBlanksWithTheCursorOnIt) {
  // With no keys at all the editor throws at its first wait, which leaves its opening state to
  // look at: a zero in column 27 with the cursor on it. The first digit typed replaces that zero,
  // as the next test shows.
  EXPECT_THROW(mix::input_number(27, 3, 0x7F, 4, 0, 9999), pc::ScriptExhausted);
  pc::Frame f = hb.last_frame();
  EXPECT_TRUE(f.cursor_visible);
  EXPECT_EQ(f.cursor_col, 27);
  EXPECT_EQ(f.cursor_row, 3);
  EXPECT_EQ(text(27, 3, 5), "0   #");
}

TEST_F(Fields, CursorStandsAtTheFieldWhileTyping) {
  // The script runs out while the field waits: the frame shown then is the
  // one a person sees.
  hb.key('1');
  EXPECT_THROW(mix::input_number(27, 3, 0x7F, 4, 0, 9999), pc::ScriptExhausted);
  pc::Frame f = hb.last_frame();
  EXPECT_TRUE(f.cursor_visible);
  EXPECT_EQ(f.cursor_col, 28);
  EXPECT_EQ(f.cursor_row, 3);
  EXPECT_EQ(text(27, 3, 4), "1   ");
}

struct TextCase {
  const char* what;
  std::string keys;
  int width, kind;
  const char* result;
  int refusals;
};

class TextField : public Fields, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextField, ReturnsAndShows) {
  const TextCase& c = GetParam();
  for (char k : c.keys) hb.key(static_cast<uint8_t>(k));
  // Esc ends the editing by itself, so an Enter after it would stay unread in the script.
  if (c.keys.empty() || c.keys.back() != '\x1b') hb.key(kEnter);
  SCOPED_TRACE(c.what);
  std::string got = mix::input_text(27, 3, 0x1F, c.width, c.kind);
  EXPECT_EQ(got, c.result);
  std::string shown = c.result;
  // The field shows the result padded with blanks to its full width, so after Esc the expected
  // field is blank throughout.
  shown.resize(static_cast<size_t>(c.width), ' ');
  EXPECT_EQ(text(27, 3, c.width), shown);
  EXPECT_EQ(text(27 + c.width, 3, 1), "#");
  std::vector<pc::Tone> want;
  for (int i = 0; i < c.refusals; ++i) want.insert(want.end(), kRefuse.begin(), kRefuse.end());
  EXPECT_EQ(tones(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextField,
    ::testing::Values(TextCase{"file name letters become capitals", "doom1", 8, 2, "DOOM1", 0},
                      TextCase{"'.' and '*' are passed over silently", "a.b*c", 8, 2, "ABC", 0},
                      TextCase{"a ninth character is refused", "ABCDEFGHI", 8, 2, "ABCDEFGH", 1},
                      TextCase{"file name punctuation", "~!@#$%^&()_-", 12, 2, "~!@#$%^&()_-", 0},
                      TextCase{"Esc empties the text and the field", "ABC\x1b", 8, 2, "", 0},
                      TextCase{"Esc in free text too", "hello\x1b", 10, 3, "", 0},
                      TextCase{"a cursor key changes nothing", "AB\0\x4B" "C"s, 8, 2, "ABC", 0},
                      TextCase{"free text keeps its case and spaces", "My map v2.0", 20, 3, "My map v2.0", 0},
                      TextCase{"free text takes codes up to 254", "a\xFE\xFF" "b", 10, 3, "a\xFE" "b", 0},
                      TextCase{"control characters are passed over", "a\x01\tb", 10, 3, "ab", 0},
                      TextCase{"backspace", "abc\b\bd\b\b\b", 10, 3, "", 0}));

TEST_F(Fields, WidthsBeyondTheBuffersAreHeldToThem) {
  // A caller asking for more than the buffers hold gets the most they hold.
  for (int i = 0; i < 90; ++i) hb.key('x');
  hb.key(kEnter);
  std::string got = mix::input_text(1, 10, 0x1F, 200, 3);
  // Of the 90 characters typed, 84 are kept although the width asked for is 200. Counted on from
  // column 1 of row 10, the 85th place is column 5 of row 11, which must still be blank.
  EXPECT_EQ(got.size(), 84u);
  EXPECT_EQ(pc::con_char_at(85 - 80, 11), ' ') << "the field ran on to the next row";
}

}  // namespace
