// Keyboard and mouse driver, in PC terms.
#pragma once
#include <cstdint>

namespace pc {

// A key is a character byte, or 0 followed by the PC scan code.
inline constexpr uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D;
inline constexpr uint8_t kScanHome = 0x47, kScanEnd = 0x4F, kScanPgUp = 0x49, kScanPgDn = 0x51;
inline constexpr uint8_t kScanF1 = 0x3B;  // F1..F10 are 0x3B..0x44
inline constexpr uint8_t kScanShiftTab = 0x0F;
inline constexpr uint8_t kScanInsert = 0x52, kScanDelete = 0x53, kScanF11 = 0x85, kScanF12 = 0x86;
inline constexpr uint8_t kScanAlt1 = 0x78;  // Alt+1..Alt+9, Alt+0 are 0x78..0x81
// The scan codes of the letter keys, a..z, for Alt+letter.
inline constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// True when a key byte is waiting. A call that finds nothing shows the
// screen and sleeps briefly on the input, so a polling loop costs no CPU.
bool key_waiting();
// The next key byte, waiting for one if need be.
uint8_t get_key();
// Takes and drops the keys that have come already, without waiting and
// without showing the screen: a key typed once the screen is up is kept.
void drop_waiting_keys();
// Shows what was drawn since the last wait (waits do this themselves).
void show_screen();

// Pointer units, 8 per cell: cell column x / 8 + 1, row y / 8 + 1.
struct MouseState {
  uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  uint16_t zero = 0;
  uint16_t x = 0;
  uint16_t y = 0;
};

// Mouse driver calls. Reset answers a non-zero status when a mouse is there.
int mouse_reset(int* buttons);
void mouse_visible(bool shown);
bool mouse_is_visible();
void mouse_read(MouseState& state);
void mouse_xrange(int min, int max);
void mouse_yrange(int min, int max);
// Software text pointer: the cell under the pointer shows as
// (attr * 256 + char) AND screen_mask XOR cursor_mask.
void mouse_shape(int kind, uint16_t screen_mask, uint16_t cursor_mask);

}  // namespace pc
