#include "support/term_emulator.h"

#include <vterm.h>

#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace mixtest {

namespace {
// The PC's colour numbers in the order of the terminal's first eight.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

void move_cells(uint8_t* cells, const pc::CellMove& m) {
  const std::vector<uint8_t> was(cells, cells + pc::kMaxRows * pc::kCols * 2);
  for (int row = m.top; row <= m.bottom; ++row)
    for (int col = m.left; col <= m.right; ++col) {
      const int fr = row - m.dy, fc = col - m.dx;
      if (fr < m.top || fr > m.bottom || fc < m.left || fc > m.right) continue;
      const size_t to = static_cast<size_t>((row - 1) * pc::kCols + col - 1) * 2;
      const size_t from = static_cast<size_t>((fr - 1) * pc::kCols + fc - 1) * 2;
      cells[to] = was[from];
      cells[to + 1] = was[from + 1];
    }
}

TermEmulator::TermEmulator() : vt_(vterm_new(pc::kMaxRows, pc::kCols)) {
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &TermEmulator::reply, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  // As the console sets it up: without autowrap. (libvterm would also take
  // a repeat that ends before the last column for one that reached it.)
  write("\x1b[?7l");
}

TermEmulator::~TermEmulator() { vterm_free(vt_); }

void TermEmulator::reply(const char* s, size_t len, void* self) {
  static_cast<TermEmulator*>(self)->replies_.append(s, len);
}

void TermEmulator::write(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

std::string TermEmulator::differs(const uint8_t* cells) const {
  for (int row = 0; row < pc::kMaxRows; ++row)
    for (int col = 0; col < pc::kCols; ++col) {
      VTermScreenCell c{};
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
      const size_t i = static_cast<size_t>(row * pc::kCols + col) * 2;
      const uint8_t attr = cells[i + 1];
      const uint32_t want = pc::cp437_to_unicode(cells[i]);
      const uint32_t got = c.chars[0] ? c.chars[0] : U' ';
      const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
      const bool colours = VTERM_COLOR_IS_INDEXED(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.bg) &&
                           c.fg.indexed.idx == kAnsiOf[fg & 7] + (fg & 8) && c.bg.indexed.idx == kAnsiOf[bg];
      if (got != want || !colours)
        return "cell " + std::to_string(col + 1) + "," + std::to_string(row + 1) + ": U+" + std::to_string(got) +
               " shown for U+" + std::to_string(want);
    }
  return "";
}

void PaintedBackend::present(const pc::Frame& frame) {
  // The cells only: the pointer is the terminal's business.
  const std::string bytes = painter_.paint(frame, false);
  // A scroll region, lines or characters deleted or inserted, a scroll.
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
    size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && std::string("rP@LMST").find(bytes[end]) != std::string::npos) {
      ++moved_;
      break;
    }
  }
  term_.write(bytes);
  if (first_difference_.empty()) first_difference_ = term_.differs(frame.cells);
  hb_.present(frame);
}

}  // namespace mixtest
