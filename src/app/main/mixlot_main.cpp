/*
 * Picks the console that the program draws on and turns a fatal error into an exit status. main
 * hands choose_console to mixlot_main, which calls it after the arguments are answered and the
 * files loaded. The choice installs one of three backends and records a log line, which start-up
 * writes later.
 */
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "app/startup.h"
#include "shell/fatal.h"

namespace {

// Neither a terminal nor a window: there is no screen of 50 rows to be
// had, and start-up stops with its refusal instead of waiting for keys
// that never come.
class NoConsole final : public pc::Backend {
 public:
  // With 25 rows and a refused switch, switch_to_50_rows stays below the 50 it needs and ends in
  // its fatal text.
  int rows() override { return 25; }
  bool switch_to_50() override { return false; }
  void poll(int, std::deque<uint8_t>&, pc::MouseState&) override {}
  void delay(int) override {}
  uint64_t now_ms() override { return 0; }
};

// At file scope because use_backend is given their addresses, which must outlive choose_console.
pc::TerminalBackend terminal;
pc::WindowBackend window;
NoConsole none;

void choose_console() {
  const bool tty = pc::terminal_available();
  int cols = 0, rows = 0;
  // A failed size query counts as 0 x 0, so no half-filled size reaches the choice.
  if (tty && !pc::terminal_size(cols, rows)) cols = rows = 0;
  pc::DisplayChoice c = pc::choose_display(std::getenv("MIXLOT_DISPLAY"), tty, cols, rows,
                                           [](std::string& why) { return window.open_display(why); });
  std::string line = "Display  : ";
  switch (c.kind) {
    case pc::DisplayKind::Terminal:
      pc::use_backend(&terminal);
      line += "terminal";
      break;
    case pc::DisplayKind::Window:
      pc::use_backend(&window);
      line += "window, SDL driver " + window.driver();
      break;
    case pc::DisplayKind::None:
      pc::use_backend(&none);
      line += "none";
      break;
  }
  pc::set_display_choice(c, line + " (" + c.why + ")\n");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return mix::mixlot_main(argc, argv, choose_console);
  } catch (const mix::FatalError& e) {
    return mix::end_with_fatal(e);
  }
}
