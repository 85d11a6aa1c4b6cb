#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "shell/log.h"

namespace mix {

namespace {

[[noreturn]] void finish(Before before, const std::string& message) {
  if (before == Before::ClearScreen) {
    pc::con_clear();
    pc::mouse_visible(false);
  }
  throw FatalError{message};
}

}  // namespace

int end_with_fatal(const FatalError& e) {
  // The user reads the message on a sane terminal.
  pc::restore_terminal();
  pc::f_remove_pending_temps();
  const std::string shown = terminal_text(e.message);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
  return 1;
}

namespace {

// Length of the valid UTF-8 sequence of two or more bytes at p, or 0.
size_t utf8_length(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b = at(i);
  size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  const uint8_t c = at(i + 1);
  if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F) || (b == 0xF0 && c < 0x90) || (b == 0xF4 && c > 0x8F))
    return 0;
  return n;
}

// "\xNN" for a byte, "\u00NN" for a C1 control.
void escape(std::string& out, bool c1, unsigned code) {
  static const char kHex[] = "0123456789ABCDEF";
  out += c1 ? "\\u00" : "\\x";
  out += kHex[(code >> 4) & 15];
  out += kHex[code & 15];
}

}  // namespace

std::string terminal_text(std::string_view text, bool keep_line_ends) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (keep_line_ends && (b == '\n' || (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))) {
      out += text[i++];
    } else if (b < 0x20 || b == 0x7F) {
      escape(out, false, b);
      ++i;
    } else if (b < 0x80) {
      out += text[i++];
    } else if (size_t n = utf8_length(text, i)) {
      // C1 controls written in UTF-8 (U+0080..U+009F) act on terminals too.
      if (b == 0xC2 && static_cast<uint8_t>(text[i + 1]) < 0xA0)
        escape(out, true, static_cast<uint8_t>(text[i + 1]));
      else
        out.append(text.substr(i, n));
      i += n;
    } else {
      out += pc::cp437_utf8(b);
      ++i;
    }
  }
  return out;
}

std::string one_line(const std::string& fatal_output) {
  std::string out, line;
  auto flush = [&]() {
    size_t a = line.find_first_not_of(" \t\r");
    size_t b = line.find_last_not_of(" \t\r");
    std::string t = a == std::string::npos ? "" : line.substr(a, b - a + 1);
    // The error-text lines begin with ": ".
    if (t.rfind(": ", 0) == 0) t = t.substr(2);
    if (!t.empty()) out += (out.empty() ? "" : " - ") + t;
    line.clear();
  };
  for (char c : fatal_output) {
    if (c == '\n')
      flush();
    else
      line += c;
  }
  flush();
  // Passed on as bytes: the paths in the messages are the user's own.
  return out;
}

void fatal_file(Before before, const std::string& first_line, int err, const char* error_line_end) {
  finish(before, first_line + "     : " + shown_error_text(err) + error_line_end);
}

void fatal_text(Before before, const std::string& text) { finish(before, text); }

void fatal_lines(Before before, const std::string& lines, int err, const char* error_line_end) {
  fatal_file(before, lines, err, error_line_end);
}

}  // namespace mix
