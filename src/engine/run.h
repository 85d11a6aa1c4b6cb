// The run driver: one randomizing or restoring run over every map of the
// map table, with the run screen's progress bar and counters.
#pragma once
#include <string>

namespace mix {

enum class RunOutcome {
  Done,
  EmptyList,    // a randomizing run with nothing to draw from: no map touched
  Refused,      // the WAD is in use, changed or cannot be journaled: no map touched
  Interrupted,  // a signal came and the run was undone (returned only when it did not end the program)
};

// Seeds the generator with nav.seed, re-reads head and sts of config_path,
// builds the randomize-from list and hands every map to mixlot, or with
// nav.restore_run to restore_map. Ends with the tone pair.
RunOutcome startmixlot();

// The message on the status line when the list is empty.
extern const char kEmptyListStatus[];
// Why the last run was refused or interrupted, as one line.
const std::string& run_refusal();

// k = ((i + 1) * 100 / total) / 2 bar characters from the cursor on.
void progress_bar(int i, int total);
// The 21 counters of runstats at their places on the run screen.
void show_stats();

}  // namespace mix
