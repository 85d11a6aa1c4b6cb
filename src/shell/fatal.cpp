#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"
#include "shell/log.h"

namespace mix {

namespace {

FatalHook g_hook = nullptr;
FatalCleanup g_cleanup = nullptr;

[[noreturn]] void finish(Before before, const std::string& message) {
  if (before == Before::ClearScreen) {
    pc::con_clear();
    pc::mouse_visible(false);
  }
  std::string out = message;
  if (FatalCleanup cleanup = g_cleanup) {
    g_cleanup = nullptr;
    out += cleanup();
  }
  if (g_hook) {
    g_hook(out);
    std::abort();  // a hook must not return
  }
  // The user reads the message on a sane terminal.
  pc::restore_terminal();
  pc::f_remove_pending_temps();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace

void set_fatal_hook(FatalHook hook) { g_hook = hook; }
void set_fatal_cleanup(FatalCleanup cleanup) { g_cleanup = cleanup; }

void fatal_file(Before before, const std::string& first_line, int err, const char* error_line_end) {
  finish(before, first_line + "     : " + shown_error_text(err) + error_line_end);
}

void fatal_text(Before before, const std::string& text) { finish(before, text); }

void fatal_lines(Before before, const std::string& lines, int err, const char* error_line_end) {
  fatal_file(before, lines, err, error_line_end);
}

}  // namespace mix
