#include "ui/fields.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/input.h"
#include "ui/ui.h"

namespace mix {

namespace {

constexpr uint8_t kBackspace = 8, kEnter = 13, kEsc = 27;

constexpr char kFileNameChars[] = "~!@#$%^&()_-ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

char g_text[kTextFieldMax + 1];

void rub_out() { pc::con_puts("\b \b"); }

}  // namespace

uint16_t input_number(int col, int row, uint8_t attr, int width, uint16_t min, uint16_t max) {
  // The digit buffer holds 20; a wider field would overrun it.
  width = std::clamp(width, 1, kNumberFieldMax);
  char digits[kNumberFieldMax + 1] = {};
  int n = 0;
  pc::con_attr(attr);
  pc::con_goto(col, row);
  pc::con_printf("%-*u", width, 0u);
  pc::con_goto(col, row);
  cursor_show(1);
  for (;;) {
    uint8_t k = pc::get_key();
    if (k >= '0' && k <= '9') {
      if (n < width) {
        digits[n++] = static_cast<char>(k);
        pc::con_putc(k);
      } else {
        refuse_beep();
      }
    } else if (k == kBackspace) {
      if (n > 0) {
        rub_out();
        digits[--n] = 0;
      }
    } else if (k == kEnter) {
      break;
    }
    // Anything else, the 0 that starts a two-byte key and Esc among it, is
    // passed over; the second byte of such a key comes round as a key.
  }
  // Twenty digits overflow any integer; only the low 16 bits count.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v * 10 + static_cast<uint32_t>(digits[i] - '0')) & 0xFFFF;
  uint16_t value = static_cast<uint16_t>(v);
  if (value > max) value = max;
  if (value < min) value = min;
  pc::con_goto(col, row);
  pc::con_printf("%-*u", width, static_cast<unsigned>(value));
  cursor_show(0);
  return value;
}

const char* input_text(int col, int row, uint8_t attr, int width, int kind) {
  width = std::clamp(width, 1, kTextFieldMax);
  const bool file_name = kind == kFieldFileName;
  auto allowed = [&](uint8_t c) {
    if (file_name) return c != 0 && std::strchr(kFileNameChars, c) != nullptr;
    return c >= 32 && c <= 254;
  };
  int n = 0;
  g_text[0] = 0;
  pc::con_attr(attr);
  pc::con_goto(col, row);
  pc::con_printf("%-*s", width, g_text);
  pc::con_goto(col, row);
  cursor_show(1);
  for (;;) {
    uint8_t k = pc::get_key();
    if (file_name && k >= 'a' && k <= 'z') k = static_cast<uint8_t>(k - 'a' + 'A');
    if (k == 0) {
      pc::get_key();  // cursor and function keys do nothing
    } else if (k == kBackspace) {
      if (n > 0) {
        rub_out();
        g_text[--n] = 0;
      }
    } else if (k == kEnter) {
      break;
    } else if (k == kEsc) {
      n = 0;
      g_text[0] = 0;
      break;
    } else if (allowed(k)) {
      if (n < width) {
        g_text[n++] = static_cast<char>(k);
        g_text[n] = 0;
        pc::con_putc(k);
      } else {
        refuse_beep();
      }
    }
  }
  pc::con_goto(col, row);
  pc::con_printf("%-*s", width, g_text);
  cursor_show(0);
  return g_text;
}

}  // namespace mix
