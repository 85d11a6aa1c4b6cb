// The run driver: one randomizing or restoring run over every map of the
// map table, a request in and a result out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "engine/balance.h"
#include "engine/run_view.h"

namespace mix {

enum class RunOutcome {
  Done,
  EmptyList,    // a randomizing run with nothing to draw from: no map touched
  Refused,      // the WAD is in use, changed or cannot be journaled: no map touched
  Interrupted,  // a signal came and the run was undone (returned only when it did not end the program)
};

struct RunRequest {
  uint16_t seed = 0;
  bool restore = false;     // a restoring run, else a randomizing one
  std::string config_path;  // the configuration whose head and sts the run reads
  RestoreMode restore_mode = RestoreMode::DefaultList;
  // A randomizing run starts from the maps as the configuration recorded
  // them (a HUGE file's blocks, a TINY file's Parts), not as the WAD holds
  // them now, so the result depends on the seed, the options and the
  // original WAD alone. A file that does not fit the WAD is not used.
  bool from_original = false;
  RunView* view = nullptr;  // nullptr: the view set with set_run_view
};

struct RunResult {
  RunOutcome outcome = RunOutcome::Done;
  RunStats stats{};
  std::vector<bool> changed;  // [k]: the run changed the things of slot k
  bool doom2 = false;    // the maps were named by their markers
  // Fit mode: records that took their original Part, maps whose geometry
  // could not be used.
  uint32_t fit_originals = 0;
  uint32_t fit_unfitted_maps = 0;
  // Balance mode: how each map came out.
  std::vector<MapBalance> balance;
  // The maps were started from as the configuration recorded them; of
  // those, the ones that the WAD no longer held so.
  bool from_original = false;
  uint32_t maps_taken_back = 0;
  std::string refusal;  // why the run was refused or interrupted, as one line
  // What the run said of the WAD and of the maps it left as they are, one
  // line each, as the debug log has them.
  std::vector<std::string> notes;
};

// Seeds the generator with the request's seed, re-reads head and sts of its
// configuration, builds the randomize-from list and hands every map to
// mixlot, or for a restoring run to restore_map. Ends with the tone pair.
RunResult startmixlot(const RunRequest& request);

// The message on the status line when the list is empty.
extern const char kEmptyListStatus[];
// The status line's last word when the maps could not be started from as
// recorded.
extern const char kNotFromOriginalStatus[];

}  // namespace mix
