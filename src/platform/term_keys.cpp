#include <string>

#include "platform/input.h"
#include "platform/terminal.h"

namespace pc {

namespace {

// A CSI sequence longer than this is junk, not a key.
constexpr size_t kMaxSequence = 32;
// A terminal's name in its answer is no longer than this.
constexpr size_t kMaxReply = 256;

void scan(std::deque<uint8_t>& keys, uint8_t code) {
  keys.push_back(0);
  keys.push_back(code);
}

bool alt_key(uint8_t c, std::deque<uint8_t>& keys) {
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') {
    scan(keys, kLetterScan[c - 'A']);
    return true;
  }
  if (c >= '1' && c <= '9') {
    scan(keys, static_cast<uint8_t>(kScanAlt1 + (c - '1')));
    return true;
  }
  if (c == '0') {
    scan(keys, kScanAlt1 + 9);
    return true;
  }
  return false;
}

// The final byte of an SS3 or parameterless CSI key.
bool letter_key(uint8_t f, std::deque<uint8_t>& keys) {
  switch (f) {
    case 'A': scan(keys, kScanUp); return true;
    case 'B': scan(keys, kScanDown); return true;
    case 'C': scan(keys, kScanRight); return true;
    case 'D': scan(keys, kScanLeft); return true;
    case 'H': scan(keys, kScanHome); return true;
    case 'F': scan(keys, kScanEnd); return true;
    case 'P': case 'Q': case 'R': case 'S':
      scan(keys, static_cast<uint8_t>(kScanF1 + (f - 'P')));
      return true;
    default: return false;
  }
}

// The vt220 numbered keys: CSI n ~.
void tilde_key(int n, std::deque<uint8_t>& keys) {
  switch (n) {
    case 1: case 7: scan(keys, kScanHome); break;
    case 4: case 8: scan(keys, kScanEnd); break;
    case 2: scan(keys, kScanInsert); break;
    case 3: scan(keys, kScanDelete); break;
    case 5: scan(keys, kScanPgUp); break;
    case 6: scan(keys, kScanPgDn); break;
    case 11: case 12: case 13: case 14: case 15:
      scan(keys, static_cast<uint8_t>(kScanF1 + (n - 11)));
      break;
    case 17: case 18: case 19: case 20: case 21:
      scan(keys, static_cast<uint8_t>(kScanF1 + 5 + (n - 17)));
      break;
    case 23: scan(keys, kScanF11); break;
    case 24: scan(keys, kScanF12); break;
    default: break;
  }
}

// Numbers of a parameter string "a;b;c"; missing ones are 0.
int params(const std::string& p, int* out, int max) {
  int n = 0;
  int v = 0;
  bool any = false;
  for (char c : p) {
    if (c >= '0' && c <= '9') {
      if (v < 100000) v = v * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      if (n < max) out[n] = v;
      ++n;
      v = 0;
      any = true;
    }
  }
  if (any) {
    if (n < max) out[n] = v;
    ++n;
  }
  return n;
}

}  // namespace

void TermDecoder::mouse_report(int code, int col, int row, bool release, bool sgr, MouseState& mouse) {
  if (code & 128) return;  // buttons beyond the third
  if (col < 1) col = 1;
  if (col > max_col_) col = max_col_;
  if (row < 1) row = 1;
  if (row > max_row_) row = max_row_;
  uint16_t buttons = mouse.buttons;
  if (!(code & 64)) {  // the wheel only moves
    int b = code & 3;
    uint16_t mask = b == 0 ? 1 : b == 1 ? 4 : b == 2 ? 2 : 0;
    bool motion = (code & 32) != 0;
    if (!sgr)
      buttons = b == 3 ? 0 : static_cast<uint16_t>(buttons | mask);  // old reports name no button on release
    else if (release)
      buttons &= static_cast<uint16_t>(~mask);
    else if (motion && b == 3)
      buttons = 0;  // moving with nothing held
    else
      buttons |= mask;
  }
  if (buttons != mouse.buttons) {
    if (holding_) {
      blocked_ = true;  // this report waits, and all behind it
      return;
    }
    holding_ = true;
  }
  mouse_seen_ = true;
  mouse.buttons = buttons;
  mouse.x = static_cast<uint16_t>((col - 1) * 8);
  mouse.y = static_cast<uint16_t>((row - 1) * 8);
}

size_t TermDecoder::csi(size_t at, bool final, std::deque<uint8_t>& keys, MouseState& mouse) {
  const size_t size = buf_.size();
  if (at >= size) return 0;
  uint8_t first = static_cast<uint8_t>(buf_[at]);
  if (first == 'M') {
    // X10 mouse: three raw bytes, each offset by 32.
    if (size < at + 4) return final ? size : 0;
    int code = static_cast<uint8_t>(buf_[at + 1]) - 32;
    int col = static_cast<uint8_t>(buf_[at + 2]) - 32;
    int row = static_cast<uint8_t>(buf_[at + 3]) - 32;
    mouse_report(code, col, row, false, false, mouse);
    return blocked_ ? 0 : at + 4;
  }
  if (first == '[') {
    // The Linux console's F1..F5.
    if (size < at + 2) return final ? size : 0;
    uint8_t f = static_cast<uint8_t>(buf_[at + 1]);
    if (f >= 'A' && f <= 'E') scan(keys, static_cast<uint8_t>(kScanF1 + (f - 'A')));
    return at + 2;
  }
  size_t i = at;
  while (i < size && buf_[i] >= 0x30 && buf_[i] <= 0x3F) ++i;
  const size_t params_end = i;
  while (i < size && buf_[i] >= 0x20 && buf_[i] <= 0x2F) ++i;
  if (i > kMaxSequence) {
    // Junk however the bytes were split: all of it goes, and the byte that
    // ends it is read anew.
    if (i >= size && !final) junk_ = i > params_end ? Junk::Intermediates : Junk::Params;
    return i;
  }
  if (i >= size) return final ? size : 0;
  uint8_t f = static_cast<uint8_t>(buf_[i]);
  if (f < 0x40 || f > 0x7E) return i;  // broken off: the byte is read anew
  std::string p = buf_.substr(at, i - at);
  int v[4] = {0, 0, 0, 0};
  if (!p.empty() && p[0] == '<') {
    if ((f == 'M' || f == 'm') && params(p.substr(1), v, 4) == 3)
      mouse_report(v[0], v[1], v[2], f == 'm', true, mouse);
    return blocked_ ? 0 : i + 1;
  }
  // The answer to the question begin() asks: left and right margins can be set.
  if (f == 'y' && (p == "?69;1$" || p == "?69;2$")) margins_ = true;
  // And the new-line mode is off (reset, or permanently reset).
  if (f == 'y' && (p == "20;2$" || p == "20;4$")) linefeed_ = true;
  if (!p.empty() && (p[0] < '0' || p[0] > ';')) return i + 1;  // private replies
  int n = params(p, v, 4);
  if (f == '~') {
    if (n >= 1) tilde_key(v[0], keys);
  } else if (f == 'Z') {
    scan(keys, kScanShiftTab);
  } else if (f == 'M' && n == 3) {
    mouse_report(v[0] - 32, v[1], v[2], false, false, mouse);  // urxvt's form
    if (blocked_) return 0;
  } else {
    letter_key(f, keys);  // modifiers are not told apart
  }
  return i + 1;
}

size_t TermDecoder::step(bool final, std::deque<uint8_t>& keys, MouseState& mouse) {
  const size_t size = buf_.size();
  uint8_t c = static_cast<uint8_t>(buf_[0]);
  if (junk_ == Junk::Reply) {
    // The rest of an over-long reply, up to the end of its string.
    const size_t st = buf_.find("\x1b\\");
    if (st == std::string::npos) {
      if (buf_.back() == 0x1B && !final) return size > 1 ? size - 1 : 0;
      return size;
    }
    junk_ = Junk::None;
    return st + 2;
  }
  if (junk_ != Junk::None) {
    if (junk_ == Junk::Params && c >= 0x30 && c <= 0x3F) return 1;
    if (c >= 0x20 && c <= 0x2F) {
      junk_ = Junk::Intermediates;
      return 1;
    }
    junk_ = Junk::None;
  }
  if (c == 0x1B) {
    if (size == 1) {
      if (!final) return 0;
      keys.push_back(27);
      return 1;
    }
    uint8_t d = static_cast<uint8_t>(buf_[1]);
    if (d == '[') {
      if (size == 2 && final) {
        keys.push_back(27);
        keys.push_back('[');
        return 2;
      }
      return csi(2, final, keys, mouse);
    }
    if (d == 'O') {
      if (size == 2) {
        if (!final) return 0;
        alt_key('O', keys);
        return 2;
      }
      uint8_t f = static_cast<uint8_t>(buf_[2]);
      if (f == 'M')
        keys.push_back(13);  // keypad Enter
      else
        letter_key(f, keys);
      return 3;
    }
    if (d == 'P') {
      // The terminal's name and version (XTVERSION), asked at the start:
      // DCS > | text ST. Alt+P is Esc P without the '>' and '|' after it.
      if (size < 4 && !final && (size == 2 || buf_[2] == '>')) return 0;
      if (size >= 4 && buf_[2] == '>' && buf_[3] == '|') {
        const size_t st = buf_.find("\x1b\\", 4);
        if (st == std::string::npos) {
          // Cut off or never ended: dropped, but not beyond kMaxReply.
          if (size - 4 > kMaxReply) {
            junk_ = Junk::Reply;
            return size;
          }
          return final ? size : 0;
        }
        const std::string_view name = std::string_view(buf_).substr(4, st - 4);
        // Terminals known to repeat plain characters (REP); an over-long
        // name is junk however it came.
        if (name.size() <= kMaxReply && (name.starts_with("tmux ") || name.starts_with("XTerm(")))
          repeat_ = true;
        // tmux has no new-line mode and does not answer the question.
        if (name.size() <= kMaxReply && name.starts_with("tmux ")) linefeed_ = true;
        return st + 2;
      }
    }
    if (alt_key(d, keys)) return 2;
    // Esc, then a key of its own.
    keys.push_back(27);
    return 1;
  }
  if (c >= 0x80) {
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (len == 1 || c > 0xF4) return 1;  // not the start of a character
    for (size_t k = 1; k < len && k < size; ++k)
      if ((static_cast<uint8_t>(buf_[k]) & 0xC0) != 0x80) return k;
    if (size < len) return final ? size : 0;
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(buf_[k]) & 0x3F);
    int code = unicode_to_cp437(cp);
    if (code >= 0) keys.push_back(static_cast<uint8_t>(code));
    return len;
  }
  if (c == 0x7F || c == 0x08)
    keys.push_back(8);
  else if (c != 0)  // a lone 0 would read as the start of a two-byte key
    keys.push_back(c);
  return 1;
}

void TermDecoder::feed(std::string_view bytes, std::deque<uint8_t>& keys, MouseState& mouse) {
  buf_.append(bytes.data(), bytes.size());
  if (stalled_) return;
  while (!buf_.empty()) {
    size_t n = step(false, keys, mouse);
    if (blocked_) {
      blocked_ = false;
      stalled_ = true;
      break;
    }
    if (n == 0) break;
    buf_.erase(0, n);
  }
}

void TermDecoder::timeout(std::deque<uint8_t>& keys, MouseState& mouse) {
  if (stalled_) return;
  while (!buf_.empty()) {
    size_t n = step(true, keys, mouse);
    buf_.erase(0, n == 0 ? buf_.size() : n);
  }
  // A reply that never ends does not eat the keys typed after it.
  if (junk_ == Junk::Reply) junk_ = Junk::None;
}

}  // namespace pc
