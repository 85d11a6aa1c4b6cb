// What the window shows, without SDL: the painter, the keys and the
// placement of the screen.
#include <SDL_keycode.h>

#include "platform/cp437.h"
#include "platform/vga_font.h"
#include "platform/window.h"

namespace pc {

// Indexed by the halves of an attribute byte: a foreground can take all 16 colours, a background
// only the first eight.
const uint32_t kVgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

// A cell's key: character and attribute in the low 16 bits, then whether
// its blink hides it, then the cursor's first and last scan line plus one
// (0: no cursor).
constexpr uint32_t kHidden = 1u << 16;
uint32_t cursor_bits(int start, int end) {
  return static_cast<uint32_t>(start + 1) << 17 | static_cast<uint32_t>(end + 1) << 21;
}

}  // namespace

void WindowPainter::draw_cell(int col, int row, uint32_t key) {
  const uint8_t ch = key & 0xFF;
  const uint8_t attr = (key >> 8) & 0xFF;
  // The attribute's top bit is blink, not a bright background, hence the mask of 7: 0x9E is yellow
  // (14) on blue (1), blinking.
  const uint32_t bg = kVgaPalette[(attr >> 4) & 7];
  // A hidden glyph is drawn in its own background colour, so the cell keeps its colour while the
  // character vanishes.
  const uint32_t fg = (key & kHidden) ? bg : kVgaPalette[attr & 0x0F];
  // With no cursor in the key this gives -1, which the test for cursor_line rejects.
  const int cur_start = static_cast<int>((key >> 17) & 0xF) - 1;
  const int cur_end = static_cast<int>((key >> 21) & 0xF) - 1;
  const uint8_t* glyph = kVgaFont[ch];
  for (int y = 0; y < kCellPx; ++y) {
    uint32_t* p = &pixels_[static_cast<size_t>(row * kCellPx + y) * kScreenW + static_cast<size_t>(col * kCellPx)];
    const bool cursor_line = cur_start >= 0 && y >= cur_start && y <= cur_end;
    // The cursor shows in the cell's own foreground, blinking or not.
    const uint32_t ink = cursor_line ? kVgaPalette[attr & 0x0F] : fg;
    // A cursor line fills the cell's whole width, whatever the glyph has there.
    for (int x = 0; x < kCellPx; ++x) p[x] = (cursor_line || (glyph[y] & (0x80 >> x))) ? ink : bg;
  }
}

// Works out a key for each cell and redraws only those whose key differs from the one in shown_.
// The returned range may include unchanged rows between the first and last changed ones.
std::pair<int, int> WindowPainter::paint(const Frame& frame, bool blink_on, bool cursor_on) {
  const int rows = frame.rows < 1 ? 1 : frame.rows > kMaxRows ? kMaxRows : frame.rows;
  const PointerView& pv = frame.pointer;
  int pointer_index = -1;
  // Pointer and cursor positions count from 1. One outside the visible rows keeps the index -1,
  // which matches no cell.
  if (pv.shown && pv.col >= 1 && pv.col <= kCols && pv.row >= 1 && pv.row <= rows)
    pointer_index = (pv.row - 1) * kCols + (pv.col - 1);
  const bool cursor = frame.cursor_visible && frame.cursor_col >= 1 && frame.cursor_col <= kCols &&
                      frame.cursor_row >= 1 && frame.cursor_row <= rows;
  const int cursor_index = cursor ? (frame.cursor_row - 1) * kCols + (frame.cursor_col - 1) : -1;
  const int start = frame.cursor_start > 7 ? 7 : frame.cursor_start;
  const int end = frame.cursor_end > 7 ? 7 : frame.cursor_end;
  // Set in the cursor's off phase too, since next_blink_in() must still wake the wait to bring it
  // back.
  cursor_shown_ = cursor;
  blinking_cells_ = false;
  int first = kMaxRows, last = -1;
  // Runs over all kMaxRows, so that rows left over from a taller frame are painted black when the
  // frame shrinks.
  for (int i = 0; i < kMaxRows * kCols; ++i) {
    const int row = i / kCols;
    uint32_t key = 0;  // rows the console does not show are black
    if (row < rows) {
      uint16_t v = static_cast<uint16_t>(frame.cells[i * 2 + 1] << 8 | frame.cells[i * 2]);
      // The masks work on the whole word, attribute in the high byte, and come before the blink
      // test, so they can change the blink bit as well.
      if (i == pointer_index) v = static_cast<uint16_t>((v & pv.screen_mask) ^ pv.cursor_mask);
      key = v;
      if (v & 0x8000) {
        blinking_cells_ = true;
        if (!blink_on) key |= kHidden;
      }
      if (i == cursor_index && cursor_on) key |= cursor_bits(start, end);
    }
    // After invalidate() the stored keys prove nothing about what is on the window, so every cell
    // is drawn and the range covers all rows.
    if (valid_ && shown_[static_cast<size_t>(i)] == key) continue;
    shown_[static_cast<size_t>(i)] = key;
    draw_cell(i % kCols, row, key);
    if (row < first) first = row;
    if (row > last) last = row;
  }
  valid_ = true;
  return {first, last};
}

// For 1500 x 900 both divisions give 2, so the screen takes 1280 x 800 and starts at 110, 50. An
// area smaller than the screen gets scale 1 and offset 0, which keeps the top left corner in view.
Placement place_screen(int w, int h) {
  Placement p;
  int sx = w / kScreenW, sy = h / kScreenH;
  p.scale = sx < sy ? sx : sy;
  // input_event() divides mouse positions by the scale, so it must not be zero.
  if (p.scale < 1) p.scale = 1;
  int x = (w - kScreenW * p.scale) / 2, y = (h - kScreenH * p.scale) / 2;
  p.x = x > 0 ? x : 0;
  p.y = y > 0 ? y : 0;
  return p;
}

namespace {

// The zero goes first: it marks the next byte as a scan code rather than a character.
void scan(std::deque<uint8_t>& keys, uint8_t code) {
  keys.push_back(0);
  keys.push_back(code);
}

}  // namespace

bool window_key(int32_t sym, uint16_t mod, std::deque<uint8_t>& keys) {
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool num = (mod & KMOD_NUM) != 0;
  // These keys are matched before Alt and Ctrl are looked at, so Ctrl+Left gives the same bytes as
  // Left.
  switch (sym) {
    case SDLK_UP: scan(keys, kScanUp); return true;
    case SDLK_DOWN: scan(keys, kScanDown); return true;
    case SDLK_LEFT: scan(keys, kScanLeft); return true;
    case SDLK_RIGHT: scan(keys, kScanRight); return true;
    case SDLK_HOME: scan(keys, kScanHome); return true;
    case SDLK_END: scan(keys, kScanEnd); return true;
    case SDLK_PAGEUP: scan(keys, kScanPgUp); return true;
    case SDLK_PAGEDOWN: scan(keys, kScanPgDn); return true;
    case SDLK_INSERT: scan(keys, kScanInsert); return true;
    case SDLK_DELETE: scan(keys, kScanDelete); return true;
    case SDLK_F11: scan(keys, kScanF11); return true;
    case SDLK_F12: scan(keys, kScanF12); return true;
    case SDLK_RETURN: case SDLK_KP_ENTER: keys.push_back(13); return true;
    case SDLK_ESCAPE: keys.push_back(27); return true;
    case SDLK_BACKSPACE: keys.push_back(8); return true;
    case SDLK_TAB:
      if (shift)
        scan(keys, kScanShiftTab);
      else
        keys.push_back(9);
      return true;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) {
    scan(keys, static_cast<uint8_t>(kScanF1 + (sym - SDLK_F1)));
    return true;
  }
  // With Num Lock on, the keypad digits match nothing here and arrive as text instead.
  if (!num) {
    // The keypad without Num Lock, as its keys are marked.
    switch (sym) {
      case SDLK_KP_8: scan(keys, kScanUp); return true;
      case SDLK_KP_2: scan(keys, kScanDown); return true;
      case SDLK_KP_4: scan(keys, kScanLeft); return true;
      case SDLK_KP_6: scan(keys, kScanRight); return true;
      case SDLK_KP_7: scan(keys, kScanHome); return true;
      case SDLK_KP_1: scan(keys, kScanEnd); return true;
      case SDLK_KP_9: scan(keys, kScanPgUp); return true;
      case SDLK_KP_3: scan(keys, kScanPgDn); return true;
      case SDLK_KP_0: scan(keys, kScanInsert); return true;
      case SDLK_KP_PERIOD: scan(keys, kScanDelete); return true;
      default: break;
    }
  }
  if (alt && !ctrl) {
    if (sym >= SDLK_a && sym <= SDLK_z) {
      // Scan codes follow the keys' places on the keyboard, not the alphabet, so letters need a
      // table.
      scan(keys, kLetterScan[sym - SDLK_a]);
      return true;
    }
    if (sym >= SDLK_1 && sym <= SDLK_9) {
      scan(keys, static_cast<uint8_t>(kScanAlt1 + (sym - SDLK_1)));
      return true;
    }
    // The 0 key sits after 9 on the keyboard but before 1 in key codes, so it has its own case.
    if (sym == SDLK_0) {
      scan(keys, kScanAlt1 + 9);
      return true;
    }
    return false;
  }
  if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z) {
    // Ctrl+C gives 3, the letter's place in the alphabet.
    keys.push_back(static_cast<uint8_t>(sym - SDLK_a + 1));
    return true;
  }
  return false;
}

// Decodes one character at a time: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9. Malformed bytes are
// skipped and decoding goes on after them.
void window_text(const char* utf8, std::deque<uint8_t>& keys) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8);
  while (*s) {
    unsigned char c = *s;
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (len == 0 || c > 0xF4) {
      ++s;  // not the start of a character
      continue;
    }
    char32_t cp = len == 1 ? c : c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    size_t k = 1;
    // The terminating zero is no continuation byte, so a sequence cut short by the end of the text
    // stops here and is not read past.
    for (; k < len && (s[k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (s[k] & 0x3F);
    if (k < len) {
      // Skips only the bytes that matched; the one that broke the sequence is looked at again as a
      // possible start.
      s += k;  // broken off
      continue;
    }
    s += len;
    // Control characters come through window_key(), so taking them here as well could enter a key
    // twice.
    if (cp < 0x20 || cp == 0x7F) continue;
    int code = unicode_to_cp437(cp);
    if (code > 0) keys.push_back(static_cast<uint8_t>(code));
  }
}

}  // namespace pc
