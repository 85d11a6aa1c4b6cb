// Terminal bytes to PC key bytes and mouse states.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/terminal.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
  const char* name;
  // Held as a std::string because the input may contain a zero byte, as in nul_dropped, which a
  // plain C string would end at.
  std::string in;
  Bytes keys;
  // Mouse after the input; buttons < 0 means "not touched".
  int buttons = -1;
  // In mouse units of 8 per cell, counted from 0, and compared only when buttons is 0 or more.
  int x = 0, y = 0;
};

// Builds an old-style mouse report, in which button code, column and row are each one byte with 32
// added: code 0 at column 10, row 5 gives the bytes 32, 42, 37. Code 3 stands for a release.
std::string x10(int code, int col, int row) {
  return std::string("\x1b[M") + static_cast<char>(code + 32) + static_cast<char>(col + 32) +
         static_cast<char>(row + 32);
}

// Keys without a character are expected as 0 and a scan code, so Up is 0, 0x48. Rows that stop
// after the keys demand an untouched mouse. Button bits are 1 left, 2 right, 4 middle, so left and
// then right gives 3. A final M is a press or a move and a final m a release. Cells off the screen
// are pulled to its edge: column 200, row 90 becomes column 80, row 50, read as 632, 392. The
// local static is built at the first call, so the suite below can use it during static
// initialization.
const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"letter", "a", {'a'}},
      {"text", "Hi 9~", {'H', 'i', ' ', '9', '~'}},
      {"enter", "\r", {13}},
      {"tab", "\t", {9}},
      {"shift_tab", "\x1b[Z", {0, 0x0F}},
      {"backspace_del", "\x7f", {8}},
      {"backspace_bs", "\x08", {8}},
      {"ctrl_letter", "\x01", {1}},
      {"nul_dropped", std::string("\0", 1), {}},
      {"esc_alone", "\x1b", {27}},
      {"esc_twice", "\x1b\x1b", {27, 27}},
      {"esc_then_space", "\x1b ", {27, ' '}},
      {"up_csi", "\x1b[A", {0, 0x48}},
      {"up_ss3", "\x1bOA", {0, 0x48}},
      {"down", "\x1b[B", {0, 0x50}},
      {"right", "\x1b[C", {0, 0x4D}},
      {"left_ss3", "\x1bOD", {0, 0x4B}},
      {"ctrl_up_modifier_ignored", "\x1b[1;5A", {0, 0x48}},
      {"home_csi", "\x1b[H", {0, 0x47}},
      {"home_ss3", "\x1bOH", {0, 0x47}},
      {"home_vt220", "\x1b[1~", {0, 0x47}},
      {"home_rxvt", "\x1b[7~", {0, 0x47}},
      {"end_csi", "\x1b[F", {0, 0x4F}},
      {"end_vt220", "\x1b[4~", {0, 0x4F}},
      {"end_rxvt", "\x1b[8~", {0, 0x4F}},
      {"pgup", "\x1b[5~", {0, 0x49}},
      {"pgdn", "\x1b[6~", {0, 0x51}},
      {"insert", "\x1b[2~", {0, 0x52}},
      {"delete", "\x1b[3~", {0, 0x53}},
      {"f1_ss3", "\x1bOP", {0, 0x3B}},
      {"f2_ss3", "\x1bOQ", {0, 0x3C}},
      {"f4_ss3", "\x1bOS", {0, 0x3E}},
      {"f1_vt220", "\x1b[11~", {0, 0x3B}},
      {"f1_linux", "\x1b[[A", {0, 0x3B}},
      {"f5_linux", "\x1b[[E", {0, 0x3F}},
      {"f1_shifted", "\x1b[1;2P", {0, 0x3B}},
      {"f5", "\x1b[15~", {0, 0x3F}},
      {"f6", "\x1b[17~", {0, 0x40}},
      {"f9", "\x1b[20~", {0, 0x43}},
      {"f10", "\x1b[21~", {0, 0x44}},
      {"keypad_enter", "\x1bOM", {13}},
      {"alt_x", "\x1bx", {0, 0x2D}},
      {"alt_shift_x", "\x1bX", {0, 0x2D}},
      {"alt_q", "\x1bq", {0, 0x10}},
      {"alt_m", "\x1bm", {0, 0x32}},
      {"alt_1", "\x1b\x31", {0, 0x78}},
      {"alt_0", "\x1b\x30", {0, 0x81}},
      {"alt_o_alone", "\x1bO", {0, 0x18}},
      {"alt_bracket_alone", "\x1b[", {27, '['}},
      {"keys_around_sequence", "ab\x1b[Bc", {'a', 'b', 0, 0x50, 'c'}},
      {"utf8_e_acute", "\xc3\xa9", {0x82}},
      {"utf8_shade", "\xe2\x96\x92", {0xB1}},
      {"utf8_without_cp437", "\xe2\x82\xac", {}},
      {"utf8_smiley_not_ctrl_a", "\xe2\x98\xba", {}},
      {"utf8_broken_then_letter", "\xc3z", {'z'}},
      {"device_reply_ignored", "\x1b[?1;2c", {}},
      // The terminal's name (XTVERSION) is no key; Esc P without it is Alt+P.
      {"name_reply_ignored", "\x1bP>|tmux 3.3a\x1b\\k", {'k'}},
      {"newline_mode_reply_ignored", "\x1b[20;2$y", {}},
      {"alt_p", "\x1bp", {0, 0x19}},
      {"alt_p_then_keys", "\x1bP>x", {0, 0x19, '>', 'x'}},
      {"name_reply_cut_off", "\x1bP>|XTerm(3", {}},
      {"overlong_name_reply_dropped", "\x1bP>|" + std::string(300, 'x') + "\x1b\\b", {'b'}},
      {"unknown_tilde_ignored", "\x1b[99~", {}},
      {"broken_csi_then_letter", "\x1b[1\x01", {1}},
      // Mouse: (column - 1) x 8, (row - 1) x 8.
      {"sgr_left_press", "\x1b[<0;10;5M", {}, 1, 72, 32},
      {"sgr_left_click", "\x1b[<0;10;5M\x1b[<0;10;5m", {}, 0, 72, 32},
      {"sgr_right_press", "\x1b[<2;1;1M", {}, 2, 0, 0},
      {"sgr_middle_press", "\x1b[<1;80;50M", {}, 4, 632, 392},
      {"sgr_two_buttons", "\x1b[<0;3;3M\x1b[<2;3;3M", {}, 3, 16, 16},
      {"sgr_release_one_of_two", "\x1b[<0;3;3M\x1b[<2;3;3M\x1b[<0;3;3m", {}, 2, 16, 16},
      {"sgr_drag_keeps_button", "\x1b[<0;2;2M\x1b[<32;12;6M", {}, 1, 88, 40},
      {"sgr_motion_no_button", "\x1b[<35;3;4M", {}, 0, 16, 24},
      {"sgr_motion_clears_lost_release", "\x1b[<0;3;3M\x1b[<35;4;4M", {}, 0, 24, 24},
      {"sgr_wheel_moves_only", "\x1b[<64;5;6M", {}, 0, 32, 40},
      {"sgr_modifiers_ignored", "\x1b[<16;7;7M", {}, 1, 48, 48},
      {"sgr_beyond_screen_clamped", "\x1b[<35;200;90M", {}, 0, 632, 392},
      {"sgr_zero_cell_clamped", "\x1b[<35;0;0M", {}, 0, 0, 0},
      {"x10_press", x10(0, 10, 5), {}, 1, 72, 32},
      {"x10_click", x10(0, 10, 5) + x10(3, 10, 5), {}, 0, 72, 32},
      {"urxvt_press", "\x1b[32;4;2M", {}, 1, 24, 8},
      {"mouse_between_keys", "a\x1b[<0;2;3Mb", {'a', 'b'}, 1, 8, 16},
      // Past 32 bytes a sequence is junk in whatever pieces it comes; the
      // byte that ends it is read anew.
      {"overlong_csi_dropped", "\x1b[" + std::string(40, '1') + "Ab", {'A', 'b'}},
      {"overlong_csi_intermediates_dropped", "\x1b[" + std::string(20, '1') + std::string(20, ' ') + "1x", {'1', 'x'}},
      {"overlong_sgr_mouse_dropped", "\x1b[<0;" + std::string(30, '0') + "5;5Mz", {'M', 'z'}},
  };
  return c;
}

// GoogleTest finds this by argument type, so it must stay in the namespace of Case. Failures then
// show the name and not the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Result {
  Bytes keys;
  pc::MouseState mouse;
};

// Feeds the input in pieces of the given size, then lets the Esc wait run
// out, as the backend does when nothing more comes.
Result decode(const std::string& in, size_t piece) {
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  Result r;
  r.mouse.x = r.mouse.y = 0xBEEF;  // shows whether the mouse was touched
  for (size_t i = 0; i < in.size(); i += piece) {
    // substr stops at the end of the input, so the last piece may be shorter than the others.
    d.feed(std::string_view(in).substr(i, piece), keys, r.mouse);
    // A button change that follows another is held back, and the bytes behind it wait too. Ending
    // the hold and resuming lets one more change through, so input with several changes, such as
    // sgr_release_one_of_two, needs more than one round.
    while (d.stalled()) {
      d.end_hold();
      d.resume(keys, r.mouse);
    }
  }
  // Some inputs only get their meaning here: a lone Esc becomes 27, Esc O becomes Alt+O, and a
  // reply that was cut off is dropped.
  d.timeout(keys, r.mouse);
  EXPECT_FALSE(d.pending());
  r.keys.assign(keys.begin(), keys.end());
  return r;
}

class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, WholeAndBytewiseGiveTheSameKeysAndMouse) {
  const Case& c = GetParam();
  // The whole input at once, then single bytes, which cut every sequence at every place, then
  // pairs, which cut at even offsets. The result must not depend on how the terminal's bytes
  // happen to be split over reads.
  for (size_t piece : {c.in.size() ? c.in.size() : size_t{1}, size_t{1}, size_t{2}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Result r = decode(c.in, piece);
    EXPECT_EQ(r.keys, c.keys);
    if (c.buttons < 0) {
      // 0xBEEF is odd, so no report could produce it, as positions are multiples of 8.
      EXPECT_EQ(r.mouse.x, 0xBEEF) << "mouse touched";
      EXPECT_EQ(r.mouse.buttons, 0);
    } else {
      EXPECT_EQ(r.mouse.buttons, c.buttons);
      EXPECT_EQ(r.mouse.x, c.x);
      EXPECT_EQ(r.mouse.y, c.y);
    }
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sequences, DecoderTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// What the answers to the console's questions tell: only a terminal that
// names itself as one known to repeat characters is taken for one (a name
// that merely contains it is not); a line feed only moves down where the
// terminal says its new-line mode is off, or is tmux, which has none and
// does not say.
TEST(Decoder, TheAnswersTellWhatTheTerminalDoes) {
  // Each row gives the expected answers of repeat() and linefeed() after its replies. In a reply
  // 20;n$y the rows take n = 2 or 4 as off, 1 as on and 0 as not known. XTerm's name alone gives
  // only repeats; together with 20;2 it gives both, so answers from separate replies add up.
  const struct {
    const char* replies;
    bool repeats, linefeed;
    bool typed = false;  // read as keys
  } cases[] = {
      {"\x1bP>|tmux 3.3a\x1b\\", true, true},
      {"\x1bP>|XTerm(390)\x1b\\", true, false},
      {"\x1bP>|XTerm(390)\x1b\\\x1b[20;2$y", true, true},
      {"\x1bP>|kitty(0.26.5)\x1b\\", false, false},
      {"\x1bP>|not tmux 3.3a\x1b\\", false, false},
      {"\x1bP>|tmux 3.3a", false, false},  // cut off
      {"\x1bPtmux 3.3a\x1b\\", false, false, true},  // Alt+P and letters
      {"\x1b[20;2$y", false, true},
      {"\x1b[20;4$y", false, true},
      {"\x1b[20;1$y", false, false},   // on: a line feed returns the carriage too
      {"\x1b[20;0$y", false, false},   // not known
      {"\x1b[?20;2$y", false, false},  // another mode
      {"", false, false},
  };
  for (const auto& c : cases) {
    // What a reply told stays in the decoder, so each row needs a new one.
    pc::TermDecoder d;
    std::deque<uint8_t> keys;
    pc::MouseState m;
    d.feed(c.replies, keys, m);
    // Needed for the rows that end early: the name without its terminator must be given up here
    // and must not count as an answer.
    d.timeout(keys, m);
    const std::string what = testing::PrintToString(std::string(c.replies));
    EXPECT_EQ(d.repeat(), c.repeats) << what;
    EXPECT_EQ(d.linefeed(), c.linefeed) << what;
    // A recognised or ignored reply must leave no key bytes behind, or the program would see
    // typing that nobody did.
    EXPECT_EQ(!keys.empty(), c.typed) << what;
  }
}

// A reply without its end is dropped at the Esc timeout, and what is typed
// after that is read as keys again.
TEST(Decoder, AnEndlessReplyEndsAtTheTimeout) {
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  pc::MouseState m;
  // Unlike an overlong CSI sequence, an overlong name reply stays pending, since its end mark may
  // still come. The "zz" fed next is therefore swallowed as more of its text.
  d.feed("\x1bP>|" + std::string(400, 'y'), keys, m);
  EXPECT_TRUE(d.pending());
  d.feed("zz", keys, m);
  EXPECT_TRUE(keys.empty());
  d.timeout(keys, m);
  EXPECT_FALSE(d.pending());
  d.feed("ab", keys, m);
  EXPECT_EQ(Bytes(keys.begin(), keys.end()), (Bytes{'a', 'b'}));
}

TEST(Decoder, LoneEscWaitsForTheTimeoutButSequencesDoNot) {
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  pc::MouseState m;
  // Esc may be the key itself or the start of a sequence, so nothing is delivered yet. The "[A"
  // that follows settles it as Up without a timeout, and no 27 may be left over.
  d.feed("\x1b", keys, m);
  EXPECT_TRUE(d.pending());
  EXPECT_TRUE(keys.empty());
  d.feed("[A", keys, m);
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(Bytes(keys.begin(), keys.end()), (Bytes{0, 0x48}));
}

TEST(Decoder, AClickInOneReadIsSeenPressedThenReleased) {
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  pc::MouseState m;
  // The press takes effect and decoding stops in front of the release. The release and the 'k'
  // stay queued, so a caller that looks at the mouse after this read still sees the button down.
  d.feed("\x1b[<0;4;4M\x1b[<0;4;4mk", keys, m);
  EXPECT_EQ(m.buttons, 1);
  EXPECT_TRUE(d.stalled());
  EXPECT_FALSE(d.pending()) << "held back, not waiting for more bytes";
  EXPECT_TRUE(keys.empty()) << "keys keep their place behind the release";
  // New bytes queue up behind those held back, which is why 'j' must come out after 'k'.
  d.feed("j", keys, m);
  // Resuming alone must change nothing; only end_hold lets the release through.
  d.resume(keys, m);
  EXPECT_EQ(m.buttons, 1) << "released before the hold ended";
  d.end_hold();
  d.resume(keys, m);
  EXPECT_EQ(m.buttons, 0);
  EXPECT_EQ(Bytes(keys.begin(), keys.end()), (Bytes{'k', 'j'}));
  EXPECT_FALSE(d.stalled());
}

TEST(Decoder, ChangeInALaterReadIsHeldToo) {
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  pc::MouseState m;
  d.feed("\x1b[<0;4;4M", keys, m);
  // Code 35 is motion with no button down, so it implies a release. The whole report waits,
  // position included: x stays at (4 - 1) x 8 = 24 and becomes (9 - 1) x 8 = 64 only after the
  // hold.
  d.feed("\x1b[<35;9;9M", keys, m);  // moving after the release: held
  EXPECT_EQ(m.buttons, 1);
  EXPECT_EQ(m.x, 24);
  d.end_hold();
  d.resume(keys, m);
  EXPECT_EQ(m.buttons, 0);
  EXPECT_EQ(m.x, 64);
}

TEST(Decoder, MovingWithTheButtonHeldIsNotHeldBack) {
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  pc::MouseState m;
  // Code 32 is motion with the left button down. The buttons stay 1, so there is no change to hold
  // and the last position, column 6, is there at once: (6 - 1) x 8 = 40.
  d.feed("\x1b[<0;4;4M\x1b[<32;5;4M\x1b[<32;6;4M", keys, m);
  EXPECT_FALSE(d.stalled());
  EXPECT_EQ(m.buttons, 1);
  EXPECT_EQ(m.x, 40);
}

TEST(Decoder, HalfAMouseReportIsHeldNotTyped) {
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  pc::MouseState m;
  // The cut falls inside the column number, so the digits must be joined across the reads: "1" and
  // "2" make column 12, and (12 - 1) x 8 = 88.
  d.feed("\x1b[<0;1", keys, m);
  EXPECT_TRUE(d.pending());
  d.feed("2;7M", keys, m);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(m.buttons, 1);
  EXPECT_EQ(m.x, 88);
  EXPECT_EQ(m.y, 48);
  EXPECT_TRUE(d.mouse_seen());
}

TEST(Decoder, OverlongSequenceIsDroppedNotKeptForEver) {
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  pc::MouseState m;
  // Past the length limit the decoder stops waiting by itself, with no timeout. The 'x' would have
  // been the final byte of the sequence and is read as a plain key instead.
  d.feed("\x1b[" + std::string(100, '1'), keys, m);
  EXPECT_FALSE(d.pending());
  d.feed("x", keys, m);
  EXPECT_EQ(Bytes(keys.begin(), keys.end()), (Bytes{'x'}));
}

TEST(Decoder, LimitsFollowTheShownRows) {
  pc::TermDecoder d;
  // Row 40 lies below the 25 rows set here and is pulled up to row 25, so y is 24 x 8 = 192.
  // Column 30 is within 80 and stays. Without this call the limits are those of the table above,
  // 80 by 50.
  d.set_limits(80, 25);
  std::deque<uint8_t> keys;
  pc::MouseState m;
  d.feed("\x1b[<0;30;40M", keys, m);
  EXPECT_EQ(m.y, 24 * 8);
  EXPECT_EQ(m.x, 29 * 8);
}

}  // namespace
