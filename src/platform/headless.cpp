/*
 * Plays a prepared script of keys, mouse events and pauses to the program in place of a real
 * screen and keyboard, on a clock that moves only when it is polled or delayed. The builder
 * methods append steps to one queue, and poll takes them off the front, at most one per call. In
 * the other direction, present keeps a copy of the picture with the mouse pointer drawn in, and
 * the tone methods log sounds timed by the same clock. Once the queue is empty, further polling
 * runs into a limit and throws ScriptExhausted, which ends a loop that waits for input for ever.
 */
#include "platform/headless.h"

#include <algorithm>
#include <cstdio>

#include "platform/console.h"
#include "platform/terminal.h"

namespace pc {

namespace {

// Polls that never wait can still loop for ever; this many in a row after
// the script has run out end the test too.
constexpr uint64_t kIdlePollLimit = 100000;

}  // namespace

HeadlessBackend::HeadlessBackend() : shown_(static_cast<size_t>(kMaxRows) * kCols * 2, 0) {}

HeadlessBackend& HeadlessBackend::key(uint8_t byte) {
  script_.push_back({Kind::Key, byte, 0, 0});
  return *this;
}

HeadlessBackend& HeadlessBackend::keys(std::string_view bytes) {
  for (char c : bytes) key(static_cast<uint8_t>(c));
  return *this;
}

// Queues two steps, the zero and the code, so the pair reaches the key queue over two polls.
HeadlessBackend& HeadlessBackend::scan(uint8_t code) {
  key(0);
  return key(code);
}

HeadlessBackend& HeadlessBackend::move(int col, int row) {
  script_.push_back({Kind::Move, col, row, 0});
  return *this;
}

HeadlessBackend& HeadlessBackend::press(int col, int row, uint16_t button) {
  script_.push_back({Kind::Press, col, row, button});
  return *this;
}

HeadlessBackend& HeadlessBackend::release(int col, int row, uint16_t button) {
  script_.push_back({Kind::Release, col, row, button});
  return *this;
}

HeadlessBackend& HeadlessBackend::click(int col, int row, uint16_t button) {
  press(col, row, button);
  return release(col, row, button);
}

HeadlessBackend& HeadlessBackend::pause(int ms) {
  script_.push_back({Kind::Pause, ms < 0 ? 0 : ms, 0, 0});
  return *this;
}

bool HeadlessBackend::switch_to_50() {
  if (!can_switch_) return false;
  rows_ = kMaxRows;
  return true;
}

void HeadlessBackend::switch_to_25() {
  if (can_switch_) rows_ = 25;
}

// Copies kMaxRows rows whatever rows_ says, so frame.cells must hold that many even in 25-line
// mode.
void HeadlessBackend::present(const Frame& frame) {
  ++presents_;
  last_ = frame;
  last_.moves = nullptr;  // the console's, gone after this frame
  last_.move_count = 0;
  const uint8_t* c = frame.cells;
  std::copy(c, c + shown_.size(), shown_.begin());
  const PointerView& p = frame.pointer;
  if (p.shown && p.col >= 1 && p.col <= kCols && p.row >= 1 && p.row <= kMaxRows) {
    // Two bytes per cell, character first: column 3 of row 1 starts at byte 4.
    size_t i = (static_cast<size_t>(p.row - 1) * kCols + static_cast<size_t>(p.col - 1)) * 2;
    uint16_t v = static_cast<uint16_t>(shown_[i + 1] << 8 | shown_[i]);
    // The attribute is the high byte. With masks 0x77FF and 0x7700, 0x0741 becomes 0x7041: same
    // character, colours swapped.
    v = static_cast<uint16_t>((v & p.screen_mask) ^ p.cursor_mask);
    shown_[i] = static_cast<uint8_t>(v & 0xFF);
    shown_[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  last_.cells = nullptr;  // a copy of the backend must not point into this one
}

uint8_t HeadlessBackend::shown_char(int col, int row) const {
  if (col < 1 || col > kCols || row < 1 || row > kMaxRows) return 0;
  return shown_[(static_cast<size_t>(row - 1) * kCols + static_cast<size_t>(col - 1)) * 2];
}

uint8_t HeadlessBackend::shown_attr(int col, int row) const {
  if (col < 1 || col > kCols || row < 1 || row > kMaxRows) return 0;
  return shown_[(static_cast<size_t>(row - 1) * kCols + static_cast<size_t>(col - 1)) * 2 + 1];
}

void HeadlessBackend::poll(int wait_ms, std::deque<uint8_t>& keys, MouseState& mouse) {
  ++polls_;
  if (wait_ms < 0) wait_ms = 0;
  if (script_.empty()) {
    now_ += static_cast<uint64_t>(wait_ms);
    idle_ms_ += static_cast<uint64_t>(wait_ms);
    // Both counts restart whenever a poll finds a step waiting, so only an unbroken idle stretch
    // adds up to the limit.
    if (idle_ms_ > idle_limit_ms_ || ++idle_polls_ > kIdlePollLimit) throw ScriptExhausted();
    return;
  }
  idle_ms_ = 0;
  idle_polls_ = 0;
  const Step s = script_.front();
  auto place = [&] {
    // Cells count from 1 and the mouse in steps of 8: column 10 gives 72, and anything below 1
    // gives 0.
    mouse.x = static_cast<uint16_t>((s.a < 1 ? 0 : s.a - 1) * 8);
    mouse.y = static_cast<uint16_t>((s.b < 1 ? 0 : s.b - 1) * 8);
  };
  if (s.kind == Kind::Press || s.kind == Kind::Release) {
    uint16_t after = s.kind == Kind::Press ? static_cast<uint16_t>(mouse.buttons | s.button)
                                           : static_cast<uint16_t>(mouse.buttons & ~s.button);
    if (after != mouse.buttons) {
      // As on the terminal, a change of the buttons stands a while before
      // the next, so that a loop that also polls the keys sees it.
      if (changed_ && now_ < change_at_ + kHoldMs) {
        // The step stays queued and the mouse untouched, so a later poll tries it again. The clock
        // stops exactly at the end of the hold, and at least 1 ms passes per poll, so the hold
        // always ends.
        uint64_t step = static_cast<uint64_t>(wait_ms > 0 ? wait_ms : 1);
        now_ = std::min(now_ + step, change_at_ + kHoldMs);
        return;
      }
      changed_ = true;
      change_at_ = now_;
    }
  }
  switch (s.kind) {
    case Kind::Pause: {
      if (!pausing_) {
        pausing_ = true;
        pause_end_ = now_ + static_cast<uint64_t>(s.a);
      }
      // Time passes even for polls that do not wait, so a pause always ends.
      uint64_t step = static_cast<uint64_t>(wait_ms > 0 ? wait_ms : 1);
      // pause(50) polled with waits of 20 moves the clock by 20, 20 and 10, then leaves the queue.
      // The inner max matters when delay has already carried the clock past the end: without it
      // time would run backwards.
      now_ = std::min(now_ + step, std::max(pause_end_, now_));
      if (now_ >= pause_end_) {
        pausing_ = false;
        script_.pop_front();
      }
      return;
    }
    case Kind::Key: keys.push_back(static_cast<uint8_t>(s.a)); break;
    case Kind::Move: place(); break;
    case Kind::Press:
      place();
      mouse.buttons = static_cast<uint16_t>(mouse.buttons | s.button);
      break;
    case Kind::Release:
      place();
      mouse.buttons = static_cast<uint16_t>(mouse.buttons & ~s.button);
      break;
  }
  script_.pop_front();
}

// A tone enters the log only here, when it stops; one still sounding is not in tones_ yet.
void HeadlessBackend::tone_end() {
  if (tone_hz_ > 0) tones_.push_back({tone_hz_, static_cast<int>(now_ - tone_start_)});
  tone_hz_ = 0;
}

void HeadlessBackend::tone(int hz) {
  tone_end();
  if (hz > 0) {
    tone_hz_ = hz;
    tone_start_ = now_;
  }
}

// Moves the clock without taking a script step or adding to the idle count.
void HeadlessBackend::delay(int ms) {
  if (ms > 0) now_ += static_cast<uint64_t>(ms);
}

// Both bounds are inclusive. Cells come from the console, not from shown_, so the pointer that
// present draws is not in them.
std::vector<std::string> screen_text(int left, int top, int right, int bottom) {
  std::vector<std::string> out;
  for (int row = top; row <= bottom; ++row) {
    std::string line;
    for (int col = left; col <= right; ++col) line += cp437_utf8(con_char_at(col, row));
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> screen_attrs(int left, int top, int right, int bottom) {
  std::vector<std::string> out;
  for (int row = top; row <= bottom; ++row) {
    std::string line;
    for (int col = left; col <= right; ++col) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", con_attr_at(col, row));
      line += buf;
    }
    out.push_back(line);
  }
  return out;
}

std::string screen_picture(int left, int top, int right, int bottom) {
  std::string s;
  for (const std::string& l : screen_text(left, top, right, bottom)) s += l + "\n";
  for (const std::string& l : screen_attrs(left, top, right, bottom)) s += l + "\n";
  return s;
}

}  // namespace pc
