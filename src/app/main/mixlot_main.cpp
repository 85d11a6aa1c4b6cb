#include <cstdint>
#include <deque>

#include "platform/backend.h"
#include "platform/terminal.h"
#include "app/startup.h"
#include "shell/fatal.h"

namespace {

// Without a terminal there is no screen of 50 rows to be had: start-up
// then stops with its refusal instead of waiting for keys that never come.
class NoConsole final : public pc::Backend {
 public:
  int rows() override { return 25; }
  bool switch_to_50() override { return false; }
  void poll(int, std::deque<uint8_t>&, pc::MouseState&) override {}
  void delay(int) override {}
  uint64_t now_ms() override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  static pc::TerminalBackend terminal;
  static NoConsole none;
  if (pc::terminal_available())
    pc::use_backend(&terminal);
  else
    pc::use_backend(&none);
  try {
    return mix::mixlot_main(argc, argv);
  } catch (const mix::FatalError& e) {
    return mix::end_with_fatal(e);
  }
}
