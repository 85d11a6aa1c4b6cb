// What the painter sends, shown by a real terminal emulator (libvterm): after
// every frame, scrolled or not, with or without left and right margins, the
// emulator's screen is the frame, cell for cell, glyph and colours.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "support/term_emulator.h"

namespace {

using pc::kCols;
using pc::kMaxRows;

pc::Frame frame_of(const std::vector<uint8_t>& cells, const std::vector<pc::CellMove>& moves) {
  pc::Frame f{};
  f.cells = cells.data();
  f.rows = kMaxRows;
  f.cursor_col = f.cursor_row = 1;
  f.cursor_visible = false;
  f.moves = moves.data();
  f.move_count = static_cast<int>(moves.size());
  return f;
}

// Whether the bytes hold a REP: CSI, digits, 'b'.
bool repeats_a_character(const std::string& out) {
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
    const size_t end = out.find_first_not_of("0123456789", at + 2);
    if (end != std::string::npos && end > at + 2 && out[end] == 'b') return true;
  }
  return false;
}

TEST(PainterInAnEmulator, ScrolledFramesShowAsDrawnWithAndWithoutMargins) {
  // Plain; margins; as tmux (characters repeated, line feeds); as xterm.
  const struct {
    bool margins, repeat;
  } kinds[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& [margins, repeat] : kinds) {
    SCOPED_TRACE(margins ? "margins" : "whole rows");
    SCOPED_TRACE(repeat ? "characters repeated, line feeds" : "");
    std::mt19937 rng(3);
    pc::TermPainter painter;
    painter.set_margins(margins);
    painter.set_repeat(repeat);
    painter.set_linefeed(repeat);
    mixtest::TermEmulator term;
    std::vector<uint8_t> cells(kMaxRows * kCols * 2);
    // Few glyphs and colours: a move often saves, and drawn cells often
    // match what the move left.
    auto glyph = [&rng] { return static_cast<uint8_t>(rng() % 3 == 0 ? 0xB3 : 'a' + rng() % 4); };
    for (size_t i = 0; i < cells.size(); i += 2) cells[i] = glyph(), cells[i + 1] = static_cast<uint8_t>(0x17 + rng() % 2 * 0x40);
    term.write(painter.paint(frame_of(cells, {}), false));
    ASSERT_EQ(term.differs(cells.data()), "");
    int made = 0, repeats = 0;
    for (int round = 0; round < 200; ++round) {
      std::vector<pc::CellMove> moves;
      for (int n = 1 + static_cast<int>(rng() % 2); n > 0; --n) {
        pc::CellMove m{};
        m.left = 1 + static_cast<int>(rng() % 20);
        m.right = 40 + static_cast<int>(rng() % 41);
        m.top = 1 + static_cast<int>(rng() % 25);
        m.bottom = 26 + static_cast<int>(rng() % 25);
        if (rng() % 2)
          m.dy = static_cast<int>(rng() % 7) - 3;
        else
          m.dx = static_cast<int>(rng() % 29) - 14;
        mixtest::move_cells(cells.data(), m);
        moves.push_back(m);
      }
      // What the moves uncovered, and a few other cells, drawn anew.
      for (int k = static_cast<int>(rng() % 40); k > 0; --k) {
        const size_t i = static_cast<size_t>(rng() % (kMaxRows * kCols)) * 2;
        cells[i] = glyph();
        cells[i + 1] = static_cast<uint8_t>(0x17 + rng() % 2 * 0x40);
      }
      if (repeat) {
        // Runs of one cell, some of them reaching the last column.
        const int row = static_cast<int>(rng() % kMaxRows), len = 3 + static_cast<int>(rng() % 30);
        const int first = static_cast<int>(rng() % (kCols - 2));
        const uint8_t ch = glyph(), at = static_cast<uint8_t>(0x17 + rng() % 2 * 0x40);
        for (int col = first; col < first + len && col < kCols; ++col) {
          cells[static_cast<size_t>(row * kCols + col) * 2] = ch;
          cells[static_cast<size_t>(row * kCols + col) * 2 + 1] = at;
        }
      }
      const std::string out = painter.paint(frame_of(cells, moves), false);
      repeats += repeats_a_character(out);
      made += out.find_first_of("rP@") != std::string::npos;  // a scroll region, or characters deleted or inserted
      term.write(out);
      ASSERT_EQ(term.differs(cells.data()), "") << "round " << round;
    }
    EXPECT_GT(made, 20) << "the moves were hardly ever made";
    if (repeat) EXPECT_GT(repeats, 20) << "characters were hardly ever repeated";
    else EXPECT_EQ(repeats, 0);
  }
}

// Asked at the start, the emulator says it has margins, and the decoder
// takes its answer for that and for no key.
TEST(PainterInAnEmulator, TheMarginsQuestionIsAnsweredAndUnderstood) {
  mixtest::TermEmulator term;
  term.write("\x1b[?69$p");
  ASSERT_FALSE(term.replies().empty());
  pc::TermDecoder d;
  std::deque<uint8_t> keys;
  pc::MouseState mouse{};
  EXPECT_FALSE(d.margins());
  d.feed(term.replies(), keys, mouse);
  EXPECT_TRUE(d.margins()) << term.replies().substr(1);
  EXPECT_TRUE(keys.empty());
  // A terminal without them answers 0 (unknown) or 4 (never).
  for (const char* no : {"\x1b[?69;0$y", "\x1b[?69;4$y", "\x1b[?6;2$y"}) {
    pc::TermDecoder other;
    other.feed(no, keys, mouse);
    EXPECT_FALSE(other.margins()) << no + 1;
    EXPECT_TRUE(keys.empty()) << no + 1;
  }
}

}  // namespace
