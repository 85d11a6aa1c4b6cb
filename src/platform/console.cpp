/*
 * Holds the screen as character and attribute pairs that drawing calls change in memory, with one
 * cursor and one current attribute for all text output. Text runs from con_printf through con_puts
 * to con_putc, which moves the cursor and scrolls, while rectangles and single cells leave the
 * cursor alone. The row count is asked of the backend when first needed, then kept until a mode
 * switch or a reset. Scrolls go into a separate short list, read with con_moves and emptied with
 * con_moves_shown.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/backend.h"

namespace pc {

namespace {

struct Model {
  // Indexed by row, then column, from 0, while callers count from 1: column 3 of row 2 is
  // cells[1][2]. All 50 rows exist even while fewer show.
  uint8_t cells[kMaxRows][kCols][2];
  int col = 1, row = 1;
  uint8_t attr = 7;
  uint8_t cursor_start = 6, cursor_end = 7;
  int rows = 25;  // what the console shows until it is switched
  bool rows_known = false;
};

// Built at the first call, so it is ready even for a caller that runs during static
// initialisation.
Model& model() {
  static Model m = [] {
    Model x;
    for (auto& r : x.cells)
      for (auto& c : r) {
        c[0] = ' ';
        c[1] = 7;
      }
    return x;
  }();
  return m;
}

bool inside(int col, int row) { return col >= 1 && col <= kCols && row >= 1 && row <= kMaxRows; }

void scroll_up() {
  Model& m = model();
  int rows = con_rows();
  // Source and target overlap, hence memmove. With 25 rows showing, 24 move up, and the rows below
  // the 25th keep their content.
  std::memmove(m.cells[0], m.cells[1], sizeof(m.cells[0]) * static_cast<size_t>(rows - 1));
  for (auto& c : m.cells[rows - 1]) {
    c[0] = ' ';
    c[1] = m.attr;
  }
}

}  // namespace

void con_goto(int col, int row) {
  Model& m = model();
  if (col < 1) col = 1;
  if (col > kCols) col = kCols;
  if (row < 1) row = 1;
  if (row > kMaxRows) row = kMaxRows;
  m.col = col;
  m.row = row;
}
int con_col() { return model().col; }
int con_row() { return model().row; }
void con_attr(uint8_t attr) { model().attr = attr; }
uint8_t con_attr() { return model().attr; }

void con_clear() {
  Model& m = model();
  for (auto& r : m.cells)
    for (auto& c : r) {
      c[0] = ' ';
      c[1] = m.attr;
    }
  m.col = m.row = 1;
}

void con_putc(uint8_t ch) {
  Model& m = model();
  int rows = con_rows();
  switch (ch) {
    case '\n':
      // con_goto lets the cursor go down to row 50 whatever shows, so a cursor below the last
      // visible row scrolls here too.
      if (m.row >= rows)
        scroll_up();
      else
        ++m.row;
      return;
    case '\r':
      m.col = 1;
      return;
    case '\b':
      if (m.col > 1) --m.col;
      return;
    case 7:  // bell: the speaker, not a glyph
      return;
    default:
      break;
  }
  m.cells[m.row - 1][m.col - 1][0] = ch;
  m.cells[m.row - 1][m.col - 1][1] = m.attr;
  // The wrap comes at once, not with the next character: writing column 80 of the last row already
  // scrolls the screen.
  if (++m.col > kCols) {
    m.col = 1;
    if (m.row >= rows)
      scroll_up();
    else
      ++m.row;
  }
}

void con_puts(std::string_view text) {
  for (char c : text) con_putc(static_cast<uint8_t>(c));
}

void con_printf(const char* fmt, ...) {
  char small[256];
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first vsnprintf uses up ap, so the second pass needs its own copy. Up to 255 bytes fit in
  // small beside the closing zero; from 256 on, big is used.
  va_copy(ap2, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(ap2);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(ap2);
    con_puts(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), fmt, ap2);
  va_end(ap2);
  con_puts(std::string_view(big.data(), static_cast<size_t>(n)));
}

void con_put_rect(int left, int top, int right, int bottom, const uint8_t* img) {
  Model& m = model();
  // img moves on for skipped cells too, so a rectangle starting at column 0 still puts its second
  // pair in column 1.
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col, img += 2)
      if (inside(col, row)) {
        m.cells[row - 1][col - 1][0] = img[0];
        m.cells[row - 1][col - 1][1] = img[1];
      }
}

void con_get_rect(int left, int top, int right, int bottom, uint8_t* buf) {
  Model& m = model();
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col, buf += 2) {
      if (inside(col, row)) {
        buf[0] = m.cells[row - 1][col - 1][0];
        buf[1] = m.cells[row - 1][col - 1][1];
      } else {
        // buf is filled for the whole rectangle, with a blank in attribute 7 for each cell off the
        // screen.
        buf[0] = ' ';
        buf[1] = 7;
      }
    }
}

namespace {
// More scrolls than this before a frame is shown: none are passed on.
constexpr size_t kMaxMoves = 16;
std::vector<CellMove> g_moves;
bool g_moves_dropped = false;
}  // namespace

void con_scrolled(int left, int top, int right, int bottom, int dx, int dy) {
  if (left < 1) left = 1;
  if (top < 1) top = 1;
  if (right > kCols) right = kCols;
  if (bottom > kMaxRows) bottom = kMaxRows;
  if (left > right || top > bottom || (dx == 0 && dy == 0)) return;
  // The 17th scroll sets the flag, which then holds until con_moves_shown: a list with gaps would
  // no longer lead from the old picture to the new.
  if (g_moves.size() >= kMaxMoves) g_moves_dropped = true;
  if (!g_moves_dropped) g_moves.push_back(CellMove{left, top, right, bottom, dx, dy});
}

const CellMove* con_moves(int& count) {
  // A list that overflowed is given as none at all: the moves are only a
  // way to send less, and without them the cells are drawn as they are.
  count = g_moves_dropped ? 0 : static_cast<int>(g_moves.size());
  // Points into the vector, so it is good only until the next con_scrolled or con_moves_shown.
  return count ? g_moves.data() : nullptr;
}

void con_moves_shown() {
  g_moves.clear();
  g_moves_dropped = false;
}

uint8_t con_char_at(int col, int row) { return inside(col, row) ? model().cells[row - 1][col - 1][0] : 0; }
uint8_t con_attr_at(int col, int row) { return inside(col, row) ? model().cells[row - 1][col - 1][1] : 0; }
void con_set_char(int col, int row, uint8_t ch) {
  if (inside(col, row)) model().cells[row - 1][col - 1][0] = ch;
}
void con_set_attr(int col, int row, uint8_t attr) {
  if (inside(col, row)) model().cells[row - 1][col - 1][1] = attr;
}

void con_cursor_shape(uint8_t start, uint8_t end) {
  model().cursor_start = start;
  model().cursor_end = end;
}
void con_get_cursor_shape(uint8_t& start, uint8_t& end) {
  start = model().cursor_start;
  end = model().cursor_end;
}

int con_rows() {
  Model& m = model();
  if (!m.rows_known) {
    m.rows = backend().rows();
    // scroll_up and con_putc index the cells by this count, so it must not pass the array's 50
    // rows.
    if (m.rows > kMaxRows) m.rows = kMaxRows;
    m.rows_known = true;
  }
  return m.rows;
}

bool con_set_50_rows() {
  Model& m = model();
  if (backend().switch_to_50()) {
    m.rows = kMaxRows;
    m.rows_known = true;
    return true;
  }
  // After a refusal no count is assumed; the next con_rows asks the backend.
  m.rows_known = false;
  return false;
}

void con_set_25_rows() {
  backend().switch_to_25();
  model().rows_known = false;
}

const uint8_t* con_cells() { return &model().cells[0][0][0]; }

void con_reset() {
  Model& m = model();
  // Set before con_clear, which fills the cells with the current attribute.
  m.attr = 7;
  con_clear();
  m.cursor_start = 6;
  m.cursor_end = 7;
  m.rows_known = false;
  con_moves_shown();
}

}  // namespace pc
