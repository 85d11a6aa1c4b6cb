// Which console the program shows itself on: the terminal it was started
// in, or a window of its own.
#pragma once
#include <functional>
#include <string>

namespace pc {

enum class DisplayKind { Terminal, Window, None };

struct DisplayChoice {
  DisplayKind kind = DisplayKind::None;
  std::string why;   // for the debug log: what decided
  std::string help;  // the line after the refusal, should the console not do
};

// The terminal when it has at least 80 x 50 cells; else a window when
// open_window (which says why not) opens one; else the terminal anyway
// (some terminals grow when asked). setting is MIXLOT_DISPLAY (nullptr
// when unset): "terminal" or "window" forces one.
DisplayChoice choose_display(const char* setting, bool have_terminal, int cols, int rows,
                             const std::function<bool(std::string&)>& open_window);

// What the choice said, for start-up: the debug log's line and the help
// line of the refusal (both empty until set).
void set_display_choice(const DisplayChoice& choice, const std::string& log_line);
const std::string& display_log_line();
const std::string& display_help();

}  // namespace pc
