/*
 * Defines the shell's global state and restores its declared defaults.
 */
#include "shell/nav.h"

namespace mix {

Nav nav;
ShellState shell;

void reset_shell_state() {
  nav = Nav{};
  shell = ShellState{};
}

}  // namespace mix
