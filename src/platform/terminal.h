// The real console: an xterm-compatible terminal driven over termios.
//
// Why not ncurses: its mouse decoding follows the terminfo entry, and the
// entries tmux and screen install ask for the old X10 reports, so SGR
// reports with motion would come through as stray keys there. Everything
// this console needs (absolute moves, SGR colours, the alternate screen,
// mouse modes 1003 and 1006) is common to every xterm-like terminal, and a
// layer of our own can restore the terminal from a signal handler, which
// endwin() cannot do safely.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/console.h"

namespace pc {

// Turns the bytes a terminal sends into PC key bytes and mouse states.
class TermDecoder {
 public:
  // Mouse cells beyond these are taken as the last column / row.
  void set_limits(int cols, int rows) {
    max_col_ = cols;
    max_row_ = rows;
  }
  // After a change of the buttons the next change is held back, with all
  // input behind it, until end_hold(): a click that came in one read is
  // then seen pressed by the program's polls before it is seen released.
  void feed(std::string_view bytes, std::deque<uint8_t>& keys, MouseState& mouse);
  bool holding() const { return holding_; }
  void end_hold() { holding_ = false; }
  // Input is held back behind a change of the buttons.
  bool stalled() const { return stalled_; }
  void resume(std::deque<uint8_t>& keys, MouseState& mouse) {
    stalled_ = false;
    feed({}, keys, mouse);
  }
  // True while the bytes seen so far may still begin a longer sequence (a
  // lone Esc, part of a sequence, of a reply or of a UTF-8 character).
  bool pending() const { return (!buf_.empty() || junk_ == Junk::Reply) && !stalled_; }
  // No more bytes came in time: a lone Esc is the Esc key, Esc with '[' or
  // 'O' is Alt with that key, anything else that is unfinished is dropped.
  void timeout(std::deque<uint8_t>& keys, MouseState& mouse);
  // Whether any mouse report has been seen.
  bool mouse_seen() const { return mouse_seen_; }
  // Whether the terminal has said it has left and right margins.
  bool margins() const { return margins_; }
  // Whether the terminal has said who it is and that one repeats the last
  // character (REP) for plain characters.
  bool repeat() const { return repeat_; }
  // Whether a line feed only moves down: the terminal said its new-line
  // mode is off, or it is tmux, which has none.
  bool linefeed() const { return linefeed_; }

 private:
  // Decodes what buf_ holds from its start; returns the bytes used, or 0
  // when more are needed.
  size_t step(bool final, std::deque<uint8_t>& keys, MouseState& mouse);
  size_t csi(size_t at, bool final, std::deque<uint8_t>& keys, MouseState& mouse);
  void mouse_report(int code, int col, int row, bool release, bool sgr, MouseState& mouse);

  std::string buf_;
  int max_col_ = kCols, max_row_ = kMaxRows;
  bool mouse_seen_ = false;
  bool margins_ = false;
  bool repeat_ = false;
  bool linefeed_ = false;
  bool stalled_ = false;
  bool holding_ = false;
  bool blocked_ = false;
  // The rest of an over-long sequence that came in a later read is dropped
  // as well, as if the whole of it had come at once.
  enum class Junk { None, Params, Intermediates, Reply } junk_ = Junk::None;
};

enum class ColourMode { Ansi16, Rgb };

// The SGR parameters that show a PC attribute.
std::string sgr_for(uint8_t attr, ColourMode mode);

// Keeps what the terminal shows and turns a frame into the bytes that
// change it.
class TermPainter {
 public:
  explicit TermPainter(ColourMode mode = ColourMode::Ansi16) : mode_(mode) {}
  // The next paint redraws every cell (after a resize or a resume).
  void invalidate() { valid_ = false; }
  bool valid() const { return valid_; }
  // Cells beyond what the terminal shows are not sent (a move there would
  // land on its last row or column instead).
  void set_size(int cols, int rows) {
    if (cols != cols_ || rows != rows_) valid_ = false;
    cols_ = cols;
    rows_ = rows;
  }
  // Bytes that bring the terminal from what it shows to the frame. The
  // pointer is drawn only when draw_pointer is set (its place is unknown
  // until the terminal has reported the mouse). The frame's moves are made
  // by the terminal (a scroll region and a line deleted or inserted, or
  // characters deleted and inserted on each row) where that and drawing
  // what still differs sends fewer bytes than drawing.
  std::string paint(const Frame& frame, bool draw_pointer);
  ColourMode mode() const { return mode_; }
  // The terminal has left and right margins (it said so when asked): a
  // move of part of the rows moves only those columns.
  void set_margins(bool has) { margins_ = has; }
  // The terminal repeats the last character (REP) for plain characters
  // (it said who it is, and that one does).
  void set_repeat(bool has) { repeat_ = has; }
  // A line feed moves the cursor down and nothing else (no carriage return).
  void set_linefeed(bool has) { linefeed_ = has; }

 private:
  // What each cell shows: character and attribute, or kUnknown.
  using Shown = std::array<uint32_t, kMaxRows * kCols>;
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  std::string move_to(int at_col, int at_row, int col, int row) const;
  std::string cells_bytes(const Frame& frame, Shown& shown, bool full, int pointer_index, int last_row,
                          int last_col) const;
  // along: without margins, a move along the rows takes the rest of each
  // line with it, to be drawn again, instead of putting it back.
  std::string move_bytes(const CellMove& move, Shown& shown, int last_row, int last_col, bool along) const;

  ColourMode mode_;
  bool margins_ = false;
  bool repeat_ = false;
  bool linefeed_ = false;
  bool valid_ = false;
  int cols_ = kCols, rows_ = kMaxRows;
  Shown shown_{};
  int shown_rows_ = 0;
  bool cursor_on_ = false;
  int cursor_col_ = 0, cursor_row_ = 0;
};

class TerminalBackend final : public Backend {
 public:
  TerminalBackend(int in_fd = 0, int out_fd = 1);
  ~TerminalBackend() override;

  void begin() override;
  void end() override;
  int rows() override;
  bool switch_to_50() override;
  void switch_to_25() override;
  void present(const Frame& frame) override;
  void poll(int wait_ms, std::deque<uint8_t>& keys, MouseState& mouse) override;
  bool has_mouse() override { return true; }
  void tone(int hz) override;
  void delay(int ms) override;
  uint64_t now_ms() override;
  // Asking makes the choice of audio final, as the first tone does.
  std::string sound_note() override { return tones_.note(); }
  // How begin() chose to sound tones (audio until a start of SDL fails).
  SoundKind sound() const { return tones_.kind(); }

  // An Esc followed by nothing for this long is the Esc key.
  static constexpr int kEscTimeoutMs = 40;
  // A change of the buttons stands at least this long before the next.
  static constexpr int kHoldMs = 30;
  // After this long without input a waiting poll sleeps kIdleWaitMs (input
  // still wakes it at once): a page left alone costs next to nothing.
  static constexpr int kIdleAfterMs = 1000;
  static constexpr int kIdleWaitMs = 100;

 private:
  void read_size();
  bool fits() const { return cols_ >= kCols && term_rows_ >= kMaxRows; }
  void ask_size(int rows, int cols);
  void write_all(std::string_view bytes);
  void ring_bell(int hz);

  int in_fd_, out_fd_;
  bool active_ = false;
  bool given_back_ = false;  // the screen was ours and is given back
  int cols_ = 0, term_rows_ = 0;
  int start_cols_ = 0, start_rows_ = 0;
  bool resized_ = false;
  bool input_closed_ = false;
  TermDecoder decoder_;
  TermPainter painter_;
  // The last frame painted, so that an idle page's polls cost a compare.
  std::array<uint8_t, kMaxRows * kCols * 2> last_cells_{};
  Frame last_{};
  bool last_pointer_ = false;
  uint64_t esc_since_ = 0;
  uint64_t change_at_ = 0;
  uint64_t input_at_ = 0;
  // Tones: the system's audio where a device opens, else the bell.
  ConsoleTones tones_{true};
  bool sounding_ = false;
  uint64_t last_bell_ = 0;  // when the last tone stopped
  bool rung_ = false;
};

// Whether standard input and output are a terminal.
bool terminal_available();
// The terminal's columns and rows; false when it tells none.
bool terminal_size(int& cols, int& rows);

}  // namespace pc
