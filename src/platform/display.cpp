/*
 * Picks the terminal or a window from the setting, the terminal's size and whether a window opens,
 * and keeps a choice for start-up to read. choose_display stores nothing itself: its caller hands
 * the result to set_display_choice, after which the two getters return the stored texts.
 * open_window is called at most once per choice, and not at all when the terminal is forced or
 * large enough.
 */
#include "platform/display.h"

#include <cctype>
#include <cstdio>

#include "platform/console.h"

namespace pc {

namespace {

// Only value is folded to lower case, so word must be given in it. "Window" matches "window", but
// "win" does not, as both strings have to end together.
bool is(const char* value, const char* word) {
  for (; *value && *word; ++value, ++word)
    if (std::tolower(static_cast<unsigned char>(*value)) != *word) return false;
  return *value == 0 && *word == 0;
}

std::string size_text(int cols, int rows) { return std::to_string(cols) + " x " + std::to_string(rows); }

std::string terminal_help(int cols, int rows) {
  return "Make the terminal at least " + size_text(kCols, kMaxRows) + " (it has " + size_text(cols, rows) +
         "), or start MIXLOT on a desktop.\n";
}

DisplayChoice g_choice;
std::string g_log_line;

}  // namespace

DisplayChoice choose_display(const char* setting, bool have_terminal, int cols, int rows,
                             const std::function<bool(std::string&)>& open_window) {
  DisplayChoice c;
  const std::string terminal = have_terminal ? "the terminal has " + size_text(cols, rows) : "no terminal";
  const bool big = have_terminal && cols >= kCols && rows >= kMaxRows;
  std::string note;
  if (setting && *setting) {
    if (is(setting, "terminal")) {
      c.why = "MIXLOT_DISPLAY=terminal";
      if (have_terminal) {
        c.kind = DisplayKind::Terminal;
        c.help = terminal_help(cols, rows);
      } else {
        c.help = "Start MIXLOT in a terminal of at least " + size_text(kCols, kMaxRows) +
                 " (MIXLOT_DISPLAY=terminal, and there is none).\n";
      }
      return c;
    }
    if (is(setting, "window")) {
      c.why = "MIXLOT_DISPLAY=window";
      std::string failed;
      // A forced window does not fall back: if it fails, kind stays None even when a large
      // terminal is there.
      if (open_window(failed)) {
        c.kind = DisplayKind::Window;
      } else {
        c.why += "; no window: " + failed;
        c.help = "Start MIXLOT on a desktop (MIXLOT_DISPLAY=window, and no window opens here).\n";
      }
      return c;
    }
    // An unknown value does not stop the choice; it goes on as if unset, with this text put before
    // the reason.
    note = "MIXLOT_DISPLAY is not terminal or window; ";
  }
  if (big) {
    c.kind = DisplayKind::Terminal;
    c.why = note + terminal;
    return c;
  }
  std::string failed;
  if (open_window(failed)) {
    c.kind = DisplayKind::Window;
    c.why = note + terminal;
    return c;
  }
  c.why = note + terminal + "; no window: " + failed;
  // A terminal of 80 x 25 ends up here when no window opens: it is still chosen, with the help
  // text ready.
  if (have_terminal) {
    c.kind = DisplayKind::Terminal;
    c.help = terminal_help(cols, rows);
  } else {
    c.help = "Start MIXLOT in a terminal of at least " + size_text(kCols, kMaxRows) + ", or on a desktop.\n";
  }
  return c;
}

void set_display_choice(const DisplayChoice& choice, const std::string& log_line) {
  g_choice = choice;
  g_log_line = log_line;
}
const std::string& display_log_line() { return g_log_line; }
const std::string& display_help() { return g_choice.help; }

}  // namespace pc
