// The run screen: the run's view as the program shows it, with its progress
// bar, counters, status line and tones.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/run.h"

namespace mix {

// The run screen's view; each run starts it afresh (map_done of map 0).
RunView& run_screen();

// The request of a run as the pages leave it: nav's seed and kind of run,
// config_path and restore_mode, shown on the run screen.
RunRequest page_run_request();

// Text of the run screen, written often: the cells of one row at once, in
// the current attribute, leaving the cursor after it as con_puts does. The
// text must fit the row.
void put_text(int col, int row, const char* text, size_t n);
// v right-aligned in width cells at (col, row), as "%*u" prints it.
void put_number(int col, int row, uint32_t v, int width);

}  // namespace mix
