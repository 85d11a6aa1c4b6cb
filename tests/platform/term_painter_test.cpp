// What the terminal is sent for a frame: colours, glyphs, only changed cells.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal.h"
#include "support/term_emulator.h"

namespace {

using pc::ColourMode;
using pc::kCols;
using pc::kMaxRows;

struct SgrCase {
  uint8_t attr;
  ColourMode mode;
  const char* sgr;
};

class SgrTable : public ::testing::TestWithParam<SgrCase> {};

TEST_P(SgrTable, AttributeBecomesItsColours) {
  EXPECT_EQ(pc::sgr_for(GetParam().attr, GetParam().mode), GetParam().sgr);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, SgrTable,
    ::testing::Values(SgrCase{0x07, ColourMode::Ansi16, "0;37;40"},  // light grey on black
                      SgrCase{0x4F, ColourMode::Ansi16, "0;97;41"},  // bright white on red
                      SgrCase{0x1E, ColourMode::Ansi16, "0;93;44"},  // yellow on blue
                      SgrCase{0x70, ColourMode::Ansi16, "0;30;47"},  // black on light grey
                      SgrCase{0x06, ColourMode::Ansi16, "0;33;40"},  // brown is dark yellow
                      SgrCase{0x38, ColourMode::Ansi16, "0;90;46"},  // dark grey on cyan
                      SgrCase{0x25, ColourMode::Ansi16, "0;35;42"},  // magenta on green
                      SgrCase{0x8C, ColourMode::Ansi16, "0;91;40;5"},  // blinking light red
                      SgrCase{0x06, ColourMode::Rgb, "0;38;2;170;85;0;48;2;0;0;0"},
                      SgrCase{0x19, ColourMode::Rgb, "0;38;2;85;85;255;48;2;0;0;170"},
                      SgrCase{0xF8, ColourMode::Rgb, "0;38;2;85;85;85;48;2;170;170;170;5"}));

// A tiny terminal: enough of one to replay what the painter sends.
struct FakeTerm {
  struct Cell {
    char32_t glyph = U' ';
    std::string sgr;
  };
  std::array<Cell, kMaxRows * kCols> cells{};
  int col = 1, row = 1;
  std::string pen;
  bool cursor = true;
  int writes = 0;
  int top = 1, bottom = kMaxRows;  // the scroll region
  int moves = 0;                   // lines or characters deleted or inserted

  using Line = std::array<Cell, kCols>;
  Line& line(int r) { return *reinterpret_cast<Line*>(&cells[(r - 1) * kCols]); }
  Line blank_line() const {
    Line l;
    l.fill(Cell{U' ', pen});
    return l;
  }

  void run(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 0x1b) {
        ASSERT_LT(i + 1, s.size());
        ASSERT_EQ(s[i + 1], '[');
        size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
        ASSERT_LT(j, s.size());
        std::string p = s.substr(i + 2, j - i - 2);
        char f = s[j];
        if (f == 'H') {
          ASSERT_EQ(std::sscanf(p.c_str(), "%d;%d", &row, &col), 2) << p;
        } else if (f == 'A' || f == 'B') {
          row += (f == 'A' ? -1 : 1) * (p.empty() ? 1 : std::atoi(p.c_str()));
          ASSERT_LE(row, bottom);
          ASSERT_GE(row, top);
        } else if (f == 'C' || f == 'D') {
          col += (f == 'D' ? -1 : 1) * (p.empty() ? 1 : std::atoi(p.c_str()));
          ASSERT_LE(col, kCols);
          ASSERT_GE(col, 1);
        } else if (f == 'b') {
          // The last character repeated: only a plain one, as tmux has it.
          ASSERT_GE(last, 0x20u) << "nothing to repeat";
          ASSERT_LT(last, 0x7Fu) << "tmux repeats no character beyond ASCII";
          for (int n = p.empty() ? 1 : std::atoi(p.c_str()); n > 0; --n) put(last);
          ++repeats;
        } else if (f == 'r') {
          if (p.empty()) {
            top = 1, bottom = kMaxRows;
          } else {
            ASSERT_EQ(std::sscanf(p.c_str(), "%d;%d", &top, &bottom), 2) << p;
            ASSERT_LT(top, bottom);
          }
          row = col = 1;
        } else if (f == 'M' || f == 'L') {
          // Lines deleted or inserted at the cursor, inside the region.
          int n = p.empty() ? 1 : std::atoi(p.c_str());
          ASSERT_GE(row, top);
          ASSERT_LE(row, bottom);
          for (int k = 0; k < n; ++k) {
            if (f == 'M') {
              for (int r = row; r < bottom; ++r) line(r) = line(r + 1);
              line(bottom) = blank_line();
            } else {
              for (int r = bottom; r > row; --r) line(r) = line(r - 1);
              line(row) = blank_line();
            }
          }
          ++moves;
        } else if (f == 'P' || f == '@') {
          // Characters deleted or inserted at the cursor, the rest of the line moving.
          int n = p.empty() ? 1 : std::atoi(p.c_str());
          Cell* l = &cells[(row - 1) * kCols];
          for (int k = 0; k < n; ++k) {
            if (f == 'P') {
              for (int x = col; x < kCols; ++x) l[x - 1] = l[x];
              l[kCols - 1] = Cell{U' ', pen};
            } else {
              for (int x = kCols; x > col; --x) l[x - 1] = l[x - 2];
              l[col - 1] = Cell{U' ', pen};
            }
          }
          ++moves;
        } else if (f == 'm') {
          ASSERT_NO_FATAL_FAILURE(set_pen(p));
        } else if (f == 'J') {
          ASSERT_EQ(p, "2");
          for (Cell& cell : cells) cell = Cell{U' ', pen};
        } else if (p == "?25" && (f == 'h' || f == 'l')) {
          cursor = f == 'h';
        } else {
          ADD_FAILURE() << "unexpected sequence " << p << f;
        }
        i = j + 1;
        continue;
      }
      if (c == '\r' || c == '\n') {
        // A line feed only moves down here; at the region's bottom it would scroll.
        if (c == '\n') {
          ASSERT_LT(row, bottom) << "a line feed that scrolls";
          ++row;
        } else {
          col = 1;
        }
        ++i;
        continue;
      }
      ASSERT_GE(c, 0x20) << "unexpected control " << int(c);
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      ASSERT_NO_FATAL_FAILURE(put(cp));
      i += len;
    }
  }

  char32_t last = 0;
  int repeats = 0;  // REP sequences
  void put(char32_t cp) {
    ASSERT_GE(col, 1);
    ASSERT_LE(col, kCols);
    ASSERT_GE(row, 1);
    ASSERT_LE(row, kMaxRows);
    cells[(row - 1) * kCols + col - 1] = Cell{cp, pen};
    last = cp;
    ++writes;
    if (col < kCols) ++col;  // no autowrap
  }

  // The pen as the terminal keeps it, named as a full SGR sequence sets it.
  std::string fg = "39", bg = "49";
  bool blink = false;
  void set_pen(const std::string& p) {
    std::vector<std::string> v;
    for (size_t at = 0;;) {
      size_t end = p.find(';', at);
      v.push_back(p.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    for (size_t k = 0; k < v.size(); ++k) {
      const int n = v[k].empty() ? 0 : std::atoi(v[k].c_str());
      if (n == 0) {
        fg = "39", bg = "49", blink = false;
      } else if (n == 5) {
        blink = true;
      } else if (n == 38 || n == 48) {
        ASSERT_LT(k + 4, v.size());
        ASSERT_EQ(v[k + 1], "2");
        (n == 38 ? fg : bg) = std::to_string(n) + ";2;" + v[k + 2] + ";" + v[k + 3] + ";" + v[k + 4];
        k += 4;
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        fg = v[k];
      } else if (n >= 40 && n <= 47) {
        bg = v[k];
      } else {
        ADD_FAILURE() << "unexpected SGR " << n;
      }
    }
    pen = "0;" + fg + ";" + bg + (blink ? ";5" : "");
  }
};

struct Screen {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kMaxRows * kCols * 2, 0);
  pc::Frame frame() {
    pc::Frame f{};
    f.cells = bytes.data();
    f.rows = kMaxRows;
    f.cursor_col = 1;
    f.cursor_row = 1;
    f.cursor_visible = false;
    return f;
  }
  void set(int col, int row, uint8_t ch, uint8_t attr) {
    bytes[((row - 1) * kCols + col - 1) * 2] = ch;
    bytes[((row - 1) * kCols + col - 1) * 2 + 1] = attr;
  }
};

void expect_shows(const FakeTerm& t, const Screen& s, ColourMode mode, int rows = kMaxRows) {
  for (int row = 1; row <= rows; ++row)
    for (int col = 1; col <= kCols; ++col) {
      int i = (row - 1) * kCols + col - 1;
      ASSERT_EQ(t.cells[i].glyph, pc::cp437_to_unicode(s.bytes[i * 2])) << col << "," << row;
      ASSERT_EQ(t.cells[i].sgr, pc::sgr_for(s.bytes[i * 2 + 1], mode)) << col << "," << row;
    }
}

TEST(Painter, RandomChangesReplayToTheSameScreenInBothModes) {
  for (ColourMode mode : {ColourMode::Ansi16, ColourMode::Rgb}) {
    std::mt19937 rng(7);
    pc::TermPainter painter(mode);
    FakeTerm term;
    Screen s;
    for (int round = 0; round < 30; ++round) {
      int changes = round == 0 ? 0 : static_cast<int>(rng() % 200);
      for (int k = 0; k < changes; ++k)
        s.set(static_cast<int>(rng() % kCols) + 1, static_cast<int>(rng() % kMaxRows) + 1,
              static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
      term.run(painter.paint(s.frame(), false));
      ASSERT_NO_FATAL_FAILURE(expect_shows(term, s, mode));
    }
  }
}

TEST(Painter, UnchangedFrameSendsNothingAndOneChangeSendsOneCell) {
  pc::TermPainter painter;
  Screen s;
  FakeTerm term;
  term.run(painter.paint(s.frame(), false));
  EXPECT_EQ(term.writes, kCols * kMaxRows);
  EXPECT_EQ(painter.paint(s.frame(), false), "");
  s.set(80, 50, 0x10, 0x4F);
  EXPECT_EQ(painter.paint(s.frame(), false), "\x1b[50;80H\x1b[0;97;41m\xe2\x96\xba");
}

TEST(Painter, NeighbouringChangesShareOneMoveAndOneColour) {
  pc::TermPainter painter;
  Screen s;
  painter.paint(s.frame(), false);
  s.set(10, 3, 'O', 0x1E);
  s.set(11, 3, 'K', 0x1E);
  EXPECT_EQ(painter.paint(s.frame(), false), "\x1b[3;10H\x1b[0;93;44mOK");
}

// A run of one plain character is written once and repeated, but only
// where the terminal said it repeats, only up to the run's last cell that
// shows otherwise, and never for a character beyond ASCII (tmux repeats
// none of those).
TEST(Painter, RunsOfAPlainCharacterAreRepeatedWhereTheTerminalRepeats) {
  Screen s;
  for (int col = 1; col <= kCols; ++col) s.set(col, 5, col >= 42 && col <= 45 ? ' ' : 'o', 0x1F);
  for (int col = 1; col <= kCols; ++col) s.set(col, 7, 'a', 0x1F);
  pc::TermPainter painter, plain;
  painter.set_repeat(true);
  FakeTerm term;
  term.run(painter.paint(s.frame(), false));
  ASSERT_NO_FATAL_FAILURE(expect_shows(term, s, ColourMode::Ansi16));
  EXPECT_GT(term.repeats, 0) << "the blank rows of the first frame";
  plain.paint(s.frame(), false);
  for (int col = 10; col <= 40; ++col) s.set(col, 5, ' ', 0x1F);  // 31 blanks
  for (int col = 10; col <= 40; ++col) s.set(col, 6, 0xDC, 0x1F);  // a bar beyond ASCII
  for (int col = 10; col <= 13; ++col) s.set(col, 7, 'x', 0x1F);   // too short to repeat
  s.set(41, 5, ' ', 0x1F);  // the blanks run on to 45, over cells that show blanks already
  for (int col = 70; col <= kCols; ++col) s.set(col, 8, '-', 0x4E);  // to the last column
  s.set(1, 9, 'Z', 0x07);  // and a cell after it
  term.repeats = 0;
  const std::string out = painter.paint(s.frame(), false), drawn = plain.paint(s.frame(), false);
  term.run(out);
  ASSERT_NO_FATAL_FAILURE(expect_shows(term, s, ColourMode::Ansi16));
  EXPECT_EQ(term.repeats, 2) << out;
  EXPECT_NE(out.find(" \x1b[31b"), std::string::npos) << "from column 10 to 41: " << out;
  EXPECT_EQ(drawn.find('b'), std::string::npos) << "a terminal not known to repeat";
  // 32 blanks become " \x1b[31b", 11 dashes "-\x1b[10b"; all else alike.
  EXPECT_EQ(out.size() + (32 - 6) + (11 - 6), drawn.size());
  EXPECT_EQ(painter.paint(s.frame(), false), "") << "what was repeated is known to be shown";
}

// Line feeds take the cursor down where the terminal's line feed does only
// that, never from the last row; elsewhere the moves are escape sequences.
TEST(Painter, LineFeedsOnlyWhereTheyOnlyMoveDown) {
  for (bool linefeed : {false, true}) {
    SCOPED_TRACE(linefeed ? "line feeds" : "none");
    Screen s;
    pc::TermPainter painter;
    painter.set_linefeed(linefeed);
    FakeTerm term;
    term.run(painter.paint(s.frame(), false));
    // A column down the last rows, and the last cell of the screen.
    for (int row = 44; row <= kMaxRows; ++row) s.set(30, row, 'L', 0x1F);
    s.set(80, 50, 'E', 0x1F);
    s.set(10, 47, 'X', 0x1F);
    const std::string out = painter.paint(s.frame(), false);
    term.run(out);
    ASSERT_NO_FATAL_FAILURE(expect_shows(term, s, ColourMode::Ansi16));
    EXPECT_EQ(out.find('\n') != std::string::npos, linefeed) << testing::PrintToString(out);
  }
}

TEST(Painter, InvalidateRepaintsEverything) {
  pc::TermPainter painter;
  Screen s;
  painter.paint(s.frame(), false);
  painter.invalidate();
  FakeTerm term;
  term.run(painter.paint(s.frame(), false));
  EXPECT_EQ(term.writes, kCols * kMaxRows);
}

TEST(Painter, PointerCellIsMaskedOnlyInWhatIsShown) {
  pc::TermPainter painter;
  Screen s;
  s.set(3, 2, 'A', 0x70);
  pc::Frame f = s.frame();
  f.pointer.shown = true;
  f.pointer.col = 3;
  f.pointer.row = 2;
  FakeTerm term;
  term.run(painter.paint(f, true));
  EXPECT_EQ(term.cells[kCols + 2].glyph, U'A');
  EXPECT_EQ(term.cells[kCols + 2].sgr, pc::sgr_for(0x70 ^ 0x4F, ColourMode::Ansi16));
  EXPECT_EQ(s.bytes[(kCols + 2) * 2 + 1], 0x70);  // the cells themselves keep it
  // Moving on repaints the old cell as it is and masks the new one.
  f.pointer.col = 4;
  std::string out = painter.paint(f, true);
  term.run(out);
  EXPECT_EQ(term.cells[kCols + 2].sgr, pc::sgr_for(0x70, ColourMode::Ansi16));
  EXPECT_EQ(term.cells[kCols + 3].sgr, pc::sgr_for(0x00 ^ 0x4F, ColourMode::Ansi16));
  EXPECT_EQ(term.writes, kCols * kMaxRows + 2);
  // Not drawn while the terminal has not reported the mouse.
  term.run(painter.paint(f, false));
  EXPECT_EQ(term.cells[kCols + 3].sgr, pc::sgr_for(0x00, ColourMode::Ansi16));
}

TEST(Painter, PointerMasksFollowTheShape) {
  pc::TermPainter painter;
  Screen s;
  s.set(1, 1, 'x', 0x07);
  pc::Frame f = s.frame();
  f.pointer = {true, 1, 1, 0x00FF, 0x7000 | 0xDB};
  FakeTerm term;
  term.run(painter.paint(f, true));
  // ('x' + 0x0700) AND 0x00FF XOR 0x70DB
  EXPECT_EQ(term.cells[0].glyph, pc::cp437_to_unicode('x' ^ 0xDB));
  EXPECT_EQ(term.cells[0].sgr, pc::sgr_for(0x70, ColourMode::Ansi16));
}

TEST(Painter, CursorShownAtItsCellAndHiddenAgain) {
  pc::TermPainter painter;
  Screen s;
  painter.paint(s.frame(), false);
  pc::Frame f = s.frame();
  f.cursor_visible = true;
  f.cursor_col = 5;
  f.cursor_row = 6;
  EXPECT_EQ(painter.paint(f, false), "\x1b[6;5H\x1b[?25h");
  EXPECT_EQ(painter.paint(f, false), "");
  f.cursor_col = 7;
  EXPECT_EQ(painter.paint(f, false), "\x1b[6;7H");
  // Drawing hides it meanwhile and puts it back where it was.
  s.set(1, 1, 'Z', 0x07);
  EXPECT_EQ(painter.paint(f, false), "\x1b[?25l\x1b[1;1H\x1b[0;37;40mZ\x1b[6;7H\x1b[?25h");
  f.cursor_visible = false;
  EXPECT_EQ(painter.paint(f, false), "\x1b[?25l");
}

TEST(Painter, ASmallerTerminalGetsOnlyTheCellsItShows) {
  pc::TermPainter painter;
  painter.set_size(60, 30);
  Screen s;
  pc::Frame f = s.frame();
  f.cursor_visible = true;
  f.cursor_col = 70;  // beyond its last column: not shown
  f.cursor_row = 10;
  std::string out = painter.paint(f, false);
  EXPECT_EQ(out.find("\x1b[31;"), std::string::npos);
  EXPECT_EQ(out.find(";61H"), std::string::npos);
  EXPECT_EQ(out.find("?25h"), std::string::npos);
  FakeTerm term;
  term.run(out);
  EXPECT_EQ(term.writes, 60 * 30);
  // Growing back repaints all of it.
  painter.set_size(80, 50);
  term.writes = 0;
  term.run(painter.paint(f, false));
  EXPECT_EQ(term.writes, kCols * kMaxRows);
}

TEST(Painter, FewerRowsPaintOnlyThose) {
  pc::TermPainter painter;
  Screen s;
  pc::Frame f = s.frame();
  f.rows = 25;
  std::string out = painter.paint(f, false);
  EXPECT_EQ(out.find("\x1b[26;"), std::string::npos);
  FakeTerm term;
  term.run(out);
  EXPECT_EQ(term.writes, kCols * 25);
}

// Scrolls: the cells are drawn moved and the frame says so; what the
// terminal then shows is the frame, cell for cell, whether the painter made
// the move or drew, and the move is made only where it sends less.
TEST(Painter, MovesReplayToTheFrameAndAreMadeOnlyWhereTheySendLess) {
  struct Case {
    const char* what;
    pc::CellMove move;
    bool whole_rows;  // beside the rectangle the rows are blank
    bool made;        // the terminal is asked to move
  };
  const Case cases[] = {
      {"rows up one", {1, 11, 80, 41, 0, -1}, true, true},
      {"rows down three", {1, 5, 80, 30, 0, 3}, true, true},
      {"rows to the last row", {1, 20, 80, 50, 0, -2}, true, true},
      {"columns left", {7, 11, 76, 37, -14, 0}, true, true},
      {"columns right", {7, 11, 76, 37, 14, 0}, true, true},
      {"columns left to the last column", {7, 11, 80, 37, -14, 0}, true, true},
      {"everything moves out", {1, 11, 80, 41, 0, 31}, true, false},
      {"both ways at once", {1, 11, 80, 41, 2, 2}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(11);
    const pc::CellMove& m = c.move;
    Screen s;
    // Distinct cells everywhere, so that drawing a move costs every cell of it.
    for (int row = 1; row <= kMaxRows; ++row)
      for (int col = 1; col <= kCols; ++col)
        s.set(col, row, static_cast<uint8_t>('A' + rng() % 26), static_cast<uint8_t>(0x10 + rng() % 4));
    pc::TermPainter painter, plain;
    FakeTerm term, plain_term;
    term.run(painter.paint(s.frame(), false));
    plain_term.run(plain.paint(s.frame(), false));
    // The rectangle moves, what it uncovers is drawn anew; beside it the
    // rows either stand still or are blank.
    Screen next = s;
    mixtest::move_cells(next.bytes.data(), m);
    for (int row = m.top; row <= m.bottom; ++row)
      for (int col = m.left; col <= m.right; ++col)
        if (row - m.dy < m.top || row - m.dy > m.bottom || col - m.dx < m.left || col - m.dx > m.right)
          next.bytes[static_cast<size_t>(((row - 1) * kCols + col - 1) * 2)] = static_cast<uint8_t>('a' + rng() % 26);
    if (c.whole_rows && m.dy != 0) {
      for (int row = m.top; row <= m.bottom; ++row)
        for (int col = 1; col <= kCols; ++col)
          if (col < m.left || col > m.right) next.set(col, row, ' ', 0x07);
    }
    pc::Frame f = next.frame();
    f.moves = &m;
    f.move_count = 1;
    const std::string moved = painter.paint(f, false);
    const std::string drawn = plain.paint(next.frame(), false);
    term.run(moved);
    ASSERT_NO_FATAL_FAILURE(expect_shows(term, next, ColourMode::Ansi16));
    EXPECT_EQ(term.moves > 0, c.made) << moved.size() << " bytes moved, " << drawn.size() << " drawn";
    EXPECT_LE(moved.size(), drawn.size());
    if (c.made) {
      EXPECT_LT(moved.size() * 2, drawn.size()) << "a move that saves little";
    }
    EXPECT_EQ(term.top, 1) << "the scroll region is left set";
    EXPECT_EQ(term.bottom, kMaxRows);
    // What follows is painted against what the terminal really shows.
    next.set(40, 25, 0xDB, 0x4E);
    term.run(painter.paint(next.frame(), false));
    ASSERT_NO_FATAL_FAILURE(expect_shows(term, next, ColourMode::Ansi16));
  }
}

// Many moves before one frame, some made and some not, in their order.
TEST(Painter, ASeriesOfMovesEndsOnTheFrame) {
  std::mt19937 rng(5);
  Screen s;
  for (int i = 0; i < kCols * kMaxRows; ++i)
    s.set(i % kCols + 1, i / kCols + 1, static_cast<uint8_t>('A' + rng() % 26), 0x1F);
  pc::TermPainter painter;
  FakeTerm term;
  term.run(painter.paint(s.frame(), false));
  for (int round = 0; round < 40; ++round) {
    std::vector<pc::CellMove> moves;
    Screen next = s;
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
      pc::CellMove m{1, 1 + static_cast<int>(rng() % 20), 80, 30 + static_cast<int>(rng() % 21), 0, 0};
      if (rng() % 2)
        m.dy = static_cast<int>(rng() % 5) - 2;
      else
        m.dx = static_cast<int>(rng() % 30) - 15, m.left = 1 + static_cast<int>(rng() % 10),
        m.right = 60 + static_cast<int>(rng() % 21);
      mixtest::move_cells(next.bytes.data(), m);
      moves.push_back(m);
    }
    for (int k = static_cast<int>(rng() % 50); k > 0; --k)
      next.set(static_cast<int>(rng() % kCols) + 1, static_cast<int>(rng() % kMaxRows) + 1,
               static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()));
    pc::Frame f = next.frame();
    f.moves = moves.data();
    f.move_count = static_cast<int>(moves.size());
    term.run(painter.paint(f, false));
    ASSERT_NO_FATAL_FAILURE(expect_shows(term, next, ColourMode::Ansi16)) << "round " << round;
    s = next;
  }
}

// A list beside a panel whose rows differ: moving whole rows would move the
// panel too, and drawing it again costs more than drawing the list's few
// changed cells, so the painter draws.
TEST(Painter, AMoveThatWouldCostMoreIsNotMade) {
  Screen s;
  auto list = [&s](int first) {
    for (int row = 11; row <= 41; ++row)
      for (int col = 6; col <= 47; ++col)
        s.set(col, row, col == 10 + (first + row) % 7 ? '#' : 'x', 0x5F);
  };
  for (int row = 11; row <= 41; ++row)
    for (int col = 49; col <= 80; ++col) s.set(col, row, static_cast<uint8_t>('A' + (row * 7 + col) % 26), 0x70);
  list(0);
  pc::TermPainter painter, plain;
  FakeTerm term;
  term.run(painter.paint(s.frame(), false));
  plain.paint(s.frame(), false);
  list(1);
  const pc::CellMove up{6, 11, 47, 41, 0, -1};
  pc::Frame f = s.frame();
  f.moves = &up;
  f.move_count = 1;
  const std::string out = painter.paint(f, false);
  term.run(out);
  ASSERT_NO_FATAL_FAILURE(expect_shows(term, s, ColourMode::Ansi16));
  EXPECT_EQ(term.moves, 0);
  EXPECT_EQ(out, plain.paint(s.frame(), false));
}

}  // namespace
