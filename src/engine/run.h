// The run driver: one randomizing or restoring run over every map of the
// map table, with the run screen's progress bar and counters.
#pragma once

namespace mix {

enum class RunOutcome {
  Done,
  EmptyList,  // a randomizing run with nothing to draw from: no map touched
};

// Seeds the generator with nav.seed, re-reads head and sts of config_path,
// builds the randomize-from list and hands every map to mixlot, or with
// nav.restore_run to restore_map. Ends with the tone pair.
RunOutcome startmixlot();

// The message on the status line when the list is empty.
extern const char kEmptyListStatus[];

// k = ((i + 1) * 100 / total) / 2 bar characters from the cursor on.
void progress_bar(int i, int total);
// The 21 counters of runstats at their places on the run screen.
void show_stats();

}  // namespace mix
