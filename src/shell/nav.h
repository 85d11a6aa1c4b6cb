// Program-wide state of the shell: navigation, paths, console rows.
#pragma once
#include <cstdint>
#include <string>

namespace mix {

// The pages the main menu loop calls, as nav.page names them.
enum NavPage : uint8_t { kPageOptions = 1, kPageParts = 2, kPageFiles = 3, kPagePicture = 4, kPageSecondPicture = 5 };
// What a page that sets nav.page_done asks of the loop.
enum NavAction : uint8_t { kActionNone = 0, kActionQuit = 1, kActionRandomize = 2, kActionRestore = 3 };

// page, action and return_page hold those numbers (tests set others).
struct Nav {
  uint8_t page = kPageOptions;
  bool page_done = false;
  uint8_t action = kActionNone;
  uint8_t return_page = kPageOptions;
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
