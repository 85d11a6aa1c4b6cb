// Program-wide state of the shell: navigation, paths, console rows.
#pragma once
#include <cstdint>
#include <string>

namespace mix {

struct Nav {
  uint8_t page = 1;         // 1..5
  bool page_done = false;
  uint8_t action = 0;       // 1 quit, 2 randomizing run, 3 restoring run
  uint8_t return_page = 1;
  bool restore_run = false;
  uint16_t seed = 0;        // 0..9999
};
extern Nav nav;

struct ShellState {
  std::string res_path = "MIXLOT.BIN";
  std::string browse_dir;   // at most 79 characters
  int start_rows = 50;
  int screen_rows = 50;
  uint8_t cursor_start = 6, cursor_end = 7;  // saved at start
  uint64_t free_at_start = 0;
};
extern ShellState shell;

void reset_shell_state();

}  // namespace mix
