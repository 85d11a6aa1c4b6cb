#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/process.h"

namespace pc {

namespace {

// The PC's colour numbers in the order of the terminal's first eight.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The VGA text palette.
constexpr uint32_t kVga[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                               0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                               0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The SGR parameters of one PC colour as foreground or background.
std::string colour_sgr(bool fg, int colour, ColourMode mode) {
  if (mode == ColourMode::Rgb) {
    const uint32_t rgb = kVga[colour];
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d;2;%u;%u;%u", fg ? 38 : 48, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return buf;
  }
  return std::to_string((fg ? (colour < 8 ? 30 : 90) : 40) + kAnsiOf[colour & 7]);
}

void add_move(std::string& s, int col, int row) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, col);
  s += buf;
}

// What begin() sets up and what undoes it; both leave the terminal's
// other modes alone.
constexpr char kEnter[] =
    "\x1b[?1049h"  // alternate screen, cursor saved
    "\x1b[?7l"     // no autowrap: the last column is written safely
    "\x1b[?25l"
    "\x1b[?1003h"  // every motion reported
    "\x1b[?1006h"  // in SGR form
    "\x1b[?69$p"   // asks whether left and right margins can be set
    "\x1b[>q"      // asks the terminal's name and version
    "\x1b[20$p"    // asks whether a line feed also returns the carriage
    "\x1b[0m\x1b[2J";
constexpr char kLeave[] =
    "\x1b[?69l\x1b[r"  // margins and scroll region, should a paint have been cut short
    "\x1b[?1006l"
    "\x1b[?1003l"
    "\x1b[0m"
    "\x1b[?7h"
    "\x1b[?25h"
    "\x1b[?1049l";

// State the signal handlers use: plain data, touched only with calls that
// are safe in a handler (write, tcsetattr, sigaction, raise).
struct Restore {
  volatile sig_atomic_t active = 0;
  int in_fd = 0, out_fd = 1;
  bool have_termios = false;
  termios saved{}, raw{};
};
Restore g_restore;
volatile sig_atomic_t g_winch = 0;
volatile sig_atomic_t g_resumed = 0;

struct sigaction g_old_winch, g_old_tstp, g_mine_tstp, g_old_cont;
bool g_handlers = false;

void raw_write(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void restore_now() {
  if (!g_restore.active) return;
  g_restore.active = 0;
  raw_write(g_restore.out_fd, kLeave, sizeof kLeave - 1);
  if (g_restore.have_termios) tcsetattr(g_restore.in_fd, TCSADRAIN, &g_restore.saved);
}

void enter_now() {
  if (g_restore.have_termios) tcsetattr(g_restore.in_fd, TCSADRAIN, &g_restore.raw);
  raw_write(g_restore.out_fd, kEnter, sizeof kEnter - 1);
  g_restore.active = 1;
}

void on_winch(int) { g_winch = 1; }

void on_stop(int) {
  int saved_errno = errno;
  bool was_active = g_restore.active != 0;
  restore_now();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);  // stopped here until continued
  sigaction(SIGTSTP, &g_mine_tstp, nullptr);
  if (was_active) {
    enter_now();
    g_resumed = 1;
  }
  errno = saved_errno;
}

// Continued after a stop that was not ours (SIGSTOP): whoever had the
// terminal meanwhile may have changed it and drawn on it.
void on_cont(int) {
  int saved_errno = errno;
  if (g_restore.active) {
    if (g_restore.have_termios) tcsetattr(g_restore.in_fd, TCSADRAIN, &g_restore.raw);
    g_resumed = 1;
  }
  errno = saved_errno;
}

void at_exit_restore() { restore_now(); }

void install_handlers() {
  if (g_handlers) return;
  g_handlers = true;
  // The signals that end the program give the terminal back first.
  set_screen_leave(restore_now);
  struct sigaction w {};
  sigemptyset(&w.sa_mask);
  w.sa_handler = on_winch;
  w.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &w, &g_old_winch);
  g_mine_tstp = {};
  sigemptyset(&g_mine_tstp.sa_mask);
  g_mine_tstp.sa_handler = on_stop;
  g_mine_tstp.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &g_mine_tstp, &g_old_tstp);
  struct sigaction c {};
  sigemptyset(&c.sa_mask);
  c.sa_handler = on_cont;
  c.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &c, &g_old_cont);
  static bool at_exit_done = false;
  if (!at_exit_done) {
    at_exit_done = true;
    std::atexit(at_exit_restore);
  }
}

void remove_handlers() {
  if (!g_handlers) return;
  g_handlers = false;
  set_screen_leave(nullptr);
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  sigaction(SIGTSTP, &g_old_tstp, nullptr);
  sigaction(SIGCONT, &g_old_cont, nullptr);
}

ColourMode colour_mode_from_env() {
  const char* ct = std::getenv("COLORTERM");
  if (ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0))
    return ColourMode::Rgb;
  return ColourMode::Ansi16;
}

}  // namespace

std::string sgr_for(uint8_t attr, ColourMode mode) {
  std::string s = "0;" + colour_sgr(true, attr & 0x0F, mode) + ";" + colour_sgr(false, (attr >> 4) & 0x07, mode);
  if (attr & 0x80) s += ";5";
  return s;
}

namespace {

// The SGR sequence from the pen the terminal has to attr: only the colours
// that change, from a reset where the pen is unknown or blinking must stop.
void add_pen(std::string& s, int pen, uint8_t attr, ColourMode mode) {
  s += "\x1b[";
  if (pen < 0 || ((pen & 0x80) && !(attr & 0x80))) {
    s += sgr_for(attr, mode);
  } else {
    std::string change;
    auto add = [&change](const std::string& part) { change += (change.empty() ? "" : ";") + part; };
    if ((pen & 0x0F) != (attr & 0x0F)) add(colour_sgr(true, attr & 0x0F, mode));
    if ((pen & 0x70) != (attr & 0x70)) add(colour_sgr(false, (attr >> 4) & 0x07, mode));
    if ((attr & 0x80) && !(pen & 0x80)) add("5");
    s += change;
  }
  s += 'm';
}

std::string csi_n(int n, char f) {
  std::string s = "\x1b[";
  if (n > 1) s += std::to_string(n);
  s += f;
  return s;
}

}  // namespace

// The shortest of the moves every VT100 has, and line feeds where they only
// move down, from the cursor (at_col 0: its column unknown; at_row 0:
// nowhere known) to the cell.
std::string TermPainter::move_to(int at_col, int at_row, int col, int row) const {
  std::string best;
  add_move(best, col, row);
  if (at_row < 1) return best;
  std::string vertical = row > at_row ? csi_n(row - at_row, 'B') : row < at_row ? csi_n(at_row - row, 'A') : "";
  // Line feeds go down only, and the cells are drawn without a scroll
  // region: none starts on the last row, where it would scroll.
  if (linefeed_ && row > at_row && static_cast<size_t>(row - at_row) < vertical.size())
    vertical.assign(static_cast<size_t>(row - at_row), '\n');
  std::string across = "\r" + (col > 1 ? csi_n(col - 1, 'C') : std::string());
  if (at_col >= 1) {
    std::string step = col > at_col ? csi_n(col - at_col, 'C') : col < at_col ? csi_n(at_col - col, 'D') : "";
    if (step.size() < across.size()) across = step;
  }
  if (vertical.size() + across.size() < best.size()) best = vertical + across;
  return best;
}

std::string TermPainter::cells_bytes(const Frame& frame, Shown& shown, bool full, int pointer_index,
                                     int last_row, int last_col) const {
  const PointerView& pv = frame.pointer;
  std::string cells;
  int pen = -1;
  // Where the cursor is: at_col 0 when only its row is known (after the
  // terminal's last column), at_row 0 before the first cell.
  int at_col = 0, at_row = 0;
  auto value = [&](int i) {
    uint16_t v = static_cast<uint16_t>(frame.cells[i * 2 + 1] << 8 | frame.cells[i * 2]);
    return i == pointer_index ? static_cast<uint16_t>((v & pv.screen_mask) ^ pv.cursor_mask) : v;
  };
  std::string fill;
  for (int row = 1; row <= last_row; ++row) {
    for (int col = 1; col <= last_col; ++col) {
      int i = (row - 1) * kCols + (col - 1);
      const uint16_t v = value(i);
      if (!full && shown[i] == v) continue;
      shown[i] = v;
      if (at_row == row && at_col >= 1 && at_col < col) {
        // Along the row: the cells passed over are written again where
        // that is shorter than a move right (they are in the pen's colours).
        const std::string jump = move_to(at_col, at_row, col, row);
        fill.clear();
        for (int c = at_col; c < col && fill.size() <= jump.size(); ++c) {
          const uint16_t w = value(i - (col - c));
          if ((w >> 8) != pen) {
            fill = jump + "x";  // longer than the jump: not taken
            break;
          }
          fill += cp437_utf8(static_cast<uint8_t>(w & 0xFF));
        }
        cells += fill.size() <= jump.size() ? fill : jump;
      } else if (at_row != row || at_col != col) {
        cells += move_to(at_col, at_row, col, row);
      }
      int attr = v >> 8;
      if (attr != pen) {
        add_pen(cells, pen, static_cast<uint8_t>(attr), mode_);
        pen = attr;
      }
      const std::string_view glyph = cp437_utf8(static_cast<uint8_t>(v & 0xFF));
      cells += glyph;
      int last = col;
      if (repeat_ && glyph.size() == 1 && glyph[0] >= 0x20 && glyph[0] < 0x7F) {
        // A run of the same plain character: written once and repeated up
        // to its last cell that shows otherwise, where that is shorter.
        int k = 0;
        for (int j = 1; col + j <= last_col && value(i + j) == v; ++j)
          if (full || shown[i + j] != v) k = j;
        const std::string rep = "\x1b[" + std::to_string(k) + "b";
        if (k > 0 && rep.size() < static_cast<size_t>(k)) {
          cells += rep;
          for (int j = 1; j <= k; ++j) shown[i + j] = v;
          last = col + k;
          col = last;
        }
      }
      at_row = row;
      at_col = last < cols_ ? last + 1 : 0;
    }
  }
  return cells;
}

std::string TermPainter::move_bytes(const CellMove& m, Shown& shown, int last_row, int last_col, bool along) const {
  const int top = m.top, bottom = m.bottom < last_row ? m.bottom : last_row;
  const int left = m.left, right = m.right < last_col ? m.right : last_col;
  if (top < 1 || left < 1 || top > bottom || left > right || (m.dx != 0 && m.dy != 0)) return {};
  auto at = [&shown](int col, int row) -> uint32_t& { return shown[(row - 1) * kCols + (col - 1)]; };
  // With margins only the rectangle's columns move; without, whole rows do
  // (the terminal's width, columns beyond the screen too).
  const bool margins = margins_ && cols_ >= kCols && right > left && (left > 1 || right < cols_);
  char buf[64];
  std::string out;
  if (margins) {
    std::snprintf(buf, sizeof buf, "\x1b[?69h\x1b[%d;%ds", left, right);
    out = buf;
  }
  if (m.dy != 0) {
    // A scroll region of the rows, scrolled. What comes in is blank, in a
    // colour the terminal chooses.
    const int k = m.dy < 0 ? -m.dy : m.dy;
    if (k > bottom - top) return {};
    // A terminal with margins has the scroll up and down as well (they came
    // together); lines deleted and inserted at the region's top are older.
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dr", top, bottom);
    out += buf;
    if (!margins) add_move(out, 1, top);
    out += "\x1b[";
    if (k > 1) out += std::to_string(k);
    out += m.dy < 0 ? (margins ? 'S' : 'M') : (margins ? 'T' : 'L');
    const int c0 = margins ? left : 1, c1 = margins ? right : kCols;
    Shown before = shown;
    for (int row = top; row <= bottom; ++row) {
      const int from = row - m.dy;
      for (int col = c0; col <= c1; ++col)
        at(col, row) = from >= top && from <= bottom ? before[(from - 1) * kCols + (col - 1)] : kUnknown;
    }
    out += margins ? "\x1b[?69l\x1b[r" : "\x1b[r";
    return out;
  }
  // Along each row: characters deleted and inserted. Without margins the
  // rest of the line moves too: it is put back by a second step, or taken
  // along and drawn again. The terminal must be as wide as the painter
  // thinks for that, and no wider where cells would be pushed past the end.
  if (cols_ < kCols || (along && (margins || (m.dx > 0 && cols_ != kCols)))) return {};
  const int k = m.dx < 0 ? -m.dx : m.dx;
  const int end = along ? kCols : right;
  if (k > end - left) return {};
  const bool beyond = !margins && !along && right < cols_;  // cells right of it to put back
  // Deleting and inserting leave the cursor where it is; the moves between
  // the steps are the shortest.
  int cur_col = 0, cur_row = 0;
  auto step = [&](int col, int row, char f) {
    // With margins the cursor only goes down the rectangle's first column.
    out += margins && row > top ? (linefeed_ ? "\n" : "\x1b[B") : move_to(cur_col, cur_row, col, row);
    std::snprintf(buf, sizeof buf, "\x1b[%d%c", k, f);
    out += buf;
    cur_col = col;
    cur_row = row;
  };
  for (int row = top; row <= bottom; ++row) {
    if (margins || along) {
      step(left, row, m.dx < 0 ? 'P' : '@');
    } else if (m.dx < 0) {
      step(left, row, 'P');
      if (beyond) step(right - k + 1, row, '@');
    } else {
      if (beyond) step(right - k + 1, row, 'P');
      step(left, row, '@');
    }
    if (m.dx < 0)
      for (int col = left; col <= end; ++col) at(col, row) = col + k <= end ? at(col + k, row) : kUnknown;
    else
      for (int col = end; col >= left; --col) at(col, row) = col - k >= left ? at(col - k, row) : kUnknown;
  }
  if (margins) out += "\x1b[?69l";
  return out;
}

std::string TermPainter::paint(const Frame& frame, bool draw_pointer) {
  int rows = frame.rows < 1 ? 1 : frame.rows > kMaxRows ? kMaxRows : frame.rows;
  bool full = !valid_ || rows != shown_rows_;
  const PointerView& pv = frame.pointer;
  int pointer_index = -1;
  if (draw_pointer && pv.shown && pv.col >= 1 && pv.col <= kCols && pv.row >= 1 && pv.row <= rows)
    pointer_index = (pv.row - 1) * kCols + (pv.col - 1);
  const int last_row = rows < rows_ ? rows : rows_;
  const int last_col = kCols < cols_ ? kCols : cols_;
  std::string cells;
  if (full) {
    cells = "\x1b[0m\x1b[2J";
    cells += cells_bytes(frame, shown_, true, pointer_index, last_row, last_col);
  } else {
    // Each move is made where it and the cells still to draw after it take
    // fewer bytes than drawing without it. A row at either end of a moved
    // block may be cheaper left out (a highlighted row that stays put).
    auto cost = [&](Shown shown) { return cells_bytes(frame, shown, false, pointer_index, last_row, last_col).size(); };
    for (int n = 0; n < frame.move_count; ++n) {
      const CellMove& m = frame.moves[n];
      size_t best = cost(shown_);
      std::string best_ops;
      Shown best_shown;
      const struct {
        CellMove move;
        bool along;
      } ways[] = {{m, false},
                  {CellMove{m.left, m.top + 1, m.right, m.bottom, m.dx, m.dy}, false},
                  {CellMove{m.left, m.top, m.right, m.bottom - 1, m.dx, m.dy}, false},
                  {m, true}};
      for (const auto& [c, along] : ways) {
        if ((m.dy == 0 && (c.top != m.top || c.bottom != m.bottom)) || (along && m.dx == 0)) continue;
        Shown moved = shown_;
        std::string ops = move_bytes(c, moved, last_row, last_col, along);
        if (ops.empty()) continue;
        const size_t with = ops.size() + cost(moved);
        if (with < best) best = with, best_ops = std::move(ops), best_shown = moved;
      }
      if (!best_ops.empty()) {
        cells += best_ops;
        shown_ = best_shown;
      }
    }
    cells += cells_bytes(frame, shown_, false, pointer_index, last_row, last_col);
  }
  valid_ = true;
  shown_rows_ = rows;

  bool want = frame.cursor_visible && frame.cursor_col >= 1 && frame.cursor_col <= last_col &&
              frame.cursor_row >= 1 && frame.cursor_row <= last_row;
  std::string out;
  // The cursor hides while cells are written, so it never flickers along.
  if (!cells.empty() && cursor_on_) {
    out += "\x1b[?25l";
    cursor_on_ = false;
  }
  out += cells;
  if (want) {
    if (!cells.empty() || !cursor_on_ || cursor_col_ != frame.cursor_col ||
        cursor_row_ != frame.cursor_row)
      add_move(out, frame.cursor_col, frame.cursor_row);
    if (!cursor_on_) out += "\x1b[?25h";
    cursor_on_ = true;
    cursor_col_ = frame.cursor_col;
    cursor_row_ = frame.cursor_row;
  } else if (cursor_on_ || full) {
    out += "\x1b[?25l";
    cursor_on_ = false;
  }
  return out;
}

TerminalBackend::TerminalBackend(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), painter_(colour_mode_from_env()) {}

TerminalBackend::~TerminalBackend() { end(); }

void TerminalBackend::read_size() {
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 || ioctl(in_fd_, TIOCGWINSZ, &ws) == 0) {
    cols_ = ws.ws_col;
    term_rows_ = ws.ws_row;
  } else {
    cols_ = term_rows_ = 0;
  }
}

void TerminalBackend::write_all(std::string_view bytes) { raw_write(out_fd_, bytes.data(), bytes.size()); }

void TerminalBackend::begin() {
  if (active_) return;
  std::fflush(stdout);  // the banner goes out before the screen changes
  read_size();
  start_cols_ = cols_;
  start_rows_ = term_rows_;
  resized_ = false;
  g_restore.in_fd = in_fd_;
  g_restore.out_fd = out_fd_;
  g_restore.have_termios = tcgetattr(in_fd_, &g_restore.saved) == 0;
  if (g_restore.have_termios) {
    termios raw = g_restore.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // ISIG stays: Ctrl+C ends the program and Ctrl+Z suspends it, both
    // through the handlers that give the terminal back first.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    g_restore.raw = raw;
  }
  tones_.choose();
  install_handlers();
  enter_now();
  active_ = true;
  painter_.invalidate();
  decoder_ = TermDecoder{};
  input_at_ = now_ms();
  sounding_ = false;
  rung_ = false;
}

void TerminalBackend::end() {
  if (!active_) return;
  active_ = false;
  given_back_ = true;
  if (resized_) ask_size(start_rows_, start_cols_);
  resized_ = false;
  restore_now();
  remove_handlers();
  // After the terminal is back: a sound system that is slow to let go
  // does not keep the screen.
  tones_.close();
}

int TerminalBackend::rows() {
  read_size();
  // A terminal that cannot show the whole screen counts as the 25-row
  // mode, so that start-up asks for the switch.
  return fits() ? kMaxRows : 25;
}

void TerminalBackend::ask_size(int rows, int cols) {
  if (rows <= 0 || cols <= 0) return;
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[8;%d;%dt", rows, cols);
  write_all(buf);
}

bool TerminalBackend::switch_to_50() {
  read_size();
  if (fits()) return true;
  ask_size(kMaxRows > term_rows_ ? kMaxRows : term_rows_, kCols > cols_ ? kCols : cols_);
  // Terminals that allow it answer within a frame or two.
  for (int i = 0; i < 25 && !fits(); ++i) {
    sleep_ms(20);
    read_size();
  }
  if (cols_ != start_cols_ || term_rows_ != start_rows_) resized_ = true;
  painter_.invalidate();
  return fits();
}

void TerminalBackend::switch_to_25() {
  if (resized_) ask_size(start_rows_, start_cols_);
  resized_ = false;
  painter_.invalidate();
}

void TerminalBackend::present(const Frame& frame) {
  if (!active_) return;
  const bool pointer = decoder_.mouse_seen();
  const size_t n = static_cast<size_t>(frame.rows < 1 ? 1 : frame.rows > kMaxRows ? kMaxRows : frame.rows) *
                   kCols * 2;
  const PointerView& a = frame.pointer;
  const PointerView& b = last_.pointer;
  if (painter_.valid() && pointer == last_pointer_ && frame.rows == last_.rows &&
      frame.cursor_visible == last_.cursor_visible && frame.cursor_col == last_.cursor_col &&
      frame.cursor_row == last_.cursor_row && a.shown == b.shown && a.col == b.col && a.row == b.row &&
      a.screen_mask == b.screen_mask && a.cursor_mask == b.cursor_mask &&
      std::memcmp(frame.cells, last_cells_.data(), n) == 0)
    return;
  if (cols_ > 0 && term_rows_ > 0) painter_.set_size(cols_, term_rows_);
  painter_.set_margins(decoder_.margins());
  painter_.set_repeat(decoder_.repeat());
  painter_.set_linefeed(decoder_.linefeed());
  std::string bytes = painter_.paint(frame, pointer);
  if (!bytes.empty()) write_all(bytes);
  std::memcpy(last_cells_.data(), frame.cells, n);
  last_ = frame;
  last_.cells = nullptr;
  last_.moves = nullptr;
  last_.move_count = 0;
  last_pointer_ = pointer;
}

void TerminalBackend::poll(int wait_ms, std::deque<uint8_t>& keys, MouseState& mouse) {
  if (AudioTones* audio = tones_.audio()) audio->idle(now_ms());
  if (g_resumed) {
    g_resumed = 0;
    painter_.invalidate();
  }
  if (g_winch) {
    g_winch = 0;
    read_size();
    painter_.invalidate();
  }
  const size_t keys_before = keys.size();
  const MouseState mouse_before = mouse;
  auto got = [&] {
    return keys.size() != keys_before || mouse.buttons != mouse_before.buttons ||
           mouse.x != mouse_before.x || mouse.y != mouse_before.y;
  };
  // Takes what has arrived, waiting up to ms for the first byte.
  auto take = [&](int ms) {
    pollfd p{in_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    if (r <= 0) return;
    if (p.revents & POLLNVAL) {
      input_closed_ = true;
      return;
    }
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = ::read(in_fd_, buf, sizeof buf);
      if (n > 0) {
        input_at_ = now_ms();
        bool was_pending = decoder_.pending();
        decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), keys, mouse);
        if (decoder_.pending() && !was_pending) esc_since_ = now_ms();
        return;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
      if (n == 0 && isatty(in_fd_) && !(p.revents & POLLHUP)) return;
    }
    if (isatty(in_fd_)) {
      // The terminal has gone: end as a hang-up does.
      restore_now();
      raise(SIGHUP);
    }
    input_closed_ = true;  // input redirected from a file that has ended
  };
  auto note_change = [&] {
    if (mouse.buttons != mouse_before.buttons) change_at_ = now_ms();
  };
  auto hold_left = [&] { return kHoldMs - static_cast<int>(now_ms() - change_at_); };
  if (decoder_.holding() && hold_left() <= 0) decoder_.end_hold();
  if (decoder_.stalled()) {
    // What came behind a change of the buttons waits until it has stood
    // long enough to be seen.
    if (decoder_.holding()) {
      int left = hold_left();
      if (wait_ms > 0) sleep_ms(left < wait_ms ? left : wait_ms);
      if (hold_left() > 0) return;
      decoder_.end_hold();
    }
    decoder_.resume(keys, mouse);
    note_change();
    if (decoder_.pending()) esc_since_ = now_ms();
    return;
  }
  if (!input_closed_) take(0);
  if (!got()) {
    int wait = wait_ms;
    // Keys still queued are a user waiting on the program, not an idle page:
    // typed-ahead keys would otherwise be taken at ten a second.
    if (wait > 0 && wait < kIdleWaitMs && keys.empty() &&
        now_ms() - input_at_ >= static_cast<uint64_t>(kIdleAfterMs))
      wait = kIdleWaitMs;
    if (decoder_.pending()) {
      int left = kEscTimeoutMs - static_cast<int>(now_ms() - esc_since_);
      if (left < wait) wait = left < 0 ? 0 : left;
    }
    if (input_closed_) {
      if (wait > 0) sleep_ms(wait);
    } else if (wait > 0) {
      take(wait);
    }
  }
  if (decoder_.pending() && now_ms() - esc_since_ >= static_cast<uint64_t>(kEscTimeoutMs))
    decoder_.timeout(keys, mouse);
  note_change();
}

void TerminalBackend::tone(int hz) {
  if (tones_.kind() == SoundKind::Off) return;
  if (tones_.tone(hz, now_ms(), sound_note_told_)) return;
  ring_bell(hz);
}

void TerminalBackend::ring_bell(int hz) {
  if (hz <= 0) {
    if (sounding_) last_bell_ = now_ms();  // the silence starts now
    sounding_ = false;
    return;
  }
  if (!sounding_) {
    // The bell is all a terminal has: one for a sequence of tones. The
    // pauses inside a sequence are short; a new sequence starts after a
    // longer silence.
    if (!rung_ || now_ms() - last_bell_ >= 100) {
      // A bell changes nothing on the screen, so it still rings after the
      // terminal is given back: the memory alarm of the shut-down comes then.
      if (active_ || given_back_) {
        std::fflush(stdout);  // after the lines printed before it
        write_all("\a");
      }
      rung_ = true;
    }
  }
  sounding_ = true;
}

void TerminalBackend::delay(int ms) {
  // What sounds during the wait is queued before it.
  if (AudioTones* audio = tones_.audio()) ms = audio->before_delay(ms, now_ms());
  if (ms > 0) sleep_ms(ms);
}

uint64_t TerminalBackend::now_ms() { return monotonic_ms(); }

bool terminal_available() { return isatty(0) && isatty(1); }

bool terminal_size(int& cols, int& rows) {
  winsize ws{};
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 && ioctl(0, TIOCGWINSZ, &ws) != 0) return false;
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

}  // namespace pc
