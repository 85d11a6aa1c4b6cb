/*
 * Keeps one optional debug log behind a file-level handle and turns error numbers into message
 * texts. While the handle is null both writers return at once, so callers may log without asking
 * first. Formatted text passes through log_line, which converts CP437 to UTF-8 and flushes after
 * each call. A separate switch decides whether shown error texts come from the built-in table or
 * from the system.
 */
#include "shell/log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"

namespace mix {

namespace {

std::FILE* g_log = nullptr;

}  // namespace

bool fileit() { return g_log != nullptr; }

bool log_open(const std::string& path) {
  // Closing first keeps a second open from leaking the earlier handle. If fopen then fails, the
  // handle stays null and logging is off.
  log_close();
  g_log = std::fopen(path.c_str(), "w+");
  return g_log != nullptr;
}

void log_close() {
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
}

void log_line(std::string_view cp437_text) {
  if (!g_log) return;
  std::string out;
  out.reserve(cp437_text.size() + 16);
  for (char ch : cp437_text) {
    auto b = static_cast<uint8_t>(ch);
    // ASCII, line ends included, is the same in both.
    if (b < 0x80)
      out += ch;
    else
      out += pc::cp437_utf8(b);
  }
  // Write failures of the log are ignored.
  (void)std::fwrite(out.data(), 1, out.size(), g_log);
  (void)std::fflush(g_log);
}

void log_printf(const char* fmt, ...) {
  if (!g_log) return;
  va_list ap;
  va_start(ap, fmt);
  // The measuring vsnprintf uses up ap, so the pass that fills the buffer needs its own copy.
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n >= 0) {
    // One byte more than the measured length, for the zero vsnprintf writes at the end; the view
    // passed on leaves it out.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
    log_line(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  va_end(ap2);
}

std::string error_text(int number) {
  struct Text {
    int number;
    const char* text;
  };
  static const Text table[] = {
      {0, "Error 0"},
      {1, "Invalid function number"},
      {2, "File not found"},
      {3, "Path not found"},
      {4, "Too many open files"},
      {5, "Permission denied"},
      {6, "Bad file number"},
      {7, "Memory blocks destroyed"},
      {8, "Not enough core"},
      {9, "Invalid memory block address"},
      {10, "Invalid environment"},
      {11, "Invalid format"},
      {12, "Invalid access code"},
      {13, "Invalid data"},
      {14, "Unknown error"},
      {15, "Invalid drive specified"},
      {16, "Attempt to remove CurDir"},
      {17, "Not same device"},
      {18, "No more files"},
      {19, "Invalid argument"},
      {20, "Arg list too long"},
      {21, "Exec format error"},
      {22, "Cross-device link"},
      {33, "Math argument"},
      {34, "Result too large"},
      {35, "File already exists"},
      {36, "Locking violation"},
  };
  // The numbers jump from 22 to 33, so the table is searched, not indexed; 25, say, ends at the
  // fallback text.
  for (const Text& t : table)
    if (t.number == number) return t.text;
  char buf[48];
  std::snprintf(buf, sizeof buf, "<<UnKnown Part # %d>>", number);
  return buf;
}

namespace {
bool g_system_texts = false;
}  // namespace

void use_system_error_texts(bool on) { g_system_texts = on; }

std::string shown_error_text(int number) {
  return g_system_texts ? pc::system_error_text(number) : error_text(number);
}

int file_exists(const std::string& path) { return pc::f_exists(path) ? 1 : 0; }

}  // namespace mix
