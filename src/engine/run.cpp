#include "engine/run.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "config/config.h"
#include "config/configfile.h"
#include "engine/mixlot.h"
#include "engine/ranlst.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/fatal.h"
#include "shell/log.h"
#include "shell/random.h"
#include "wad/journal.h"
#include "wad/wad.h"

namespace mix {

const char kEmptyListStatus[] = "Randomize-from List EMPTY! No MIXLOT. ";
const char kNotFromOriginalStatus[] = "Recorded maps do not fit: WAD as is.  ";

namespace {

NullRunView g_null_view;
RunView* g_view = &g_null_view;

// The request's view for the length of the run.
struct ViewOfRun {
  RunView* before;
  explicit ViewOfRun(RunView* view) : before(g_view) {
    if (view != nullptr) g_view = view;
  }
  ~ViewOfRun() { g_view = before; }
};

// The configuration file, open for the run and named in runstate while it is.
struct ConfigFile {
  pc::File file;
  ~ConfigFile() { runstate.config_handle = -1; }
  void close() {
    file.close();
    runstate.config_handle = -1;
  }
};

// The run in place: signals held, the WAD locked and its undo file written.
// Every way out but a fatal error ends it here; startmixlot undoes it on
// that one.
struct InPlace {
  bool on = false;
};

// Interrupted between two maps: the maps go back as they were, the user
// hears so, and the signal ends the program as it would have.
RunOutcome interrupted(InPlace& in_place, ConfigFile& file, std::string& refusal) {
  bool undone = undo_run_in_place();
  file.close();
  refusal = "'" + wad.path + "': the run was interrupted" +
            (undone ? " and undone; the WAD is as it was before it"
                    : "; it could not be undone now, and will be at the next start");
  pc::restore_terminal();
  std::fprintf(stderr, "%s\n", terminal_text(refusal, false).c_str());
  in_place.on = false;
  pc::release_end_signals();
  return RunOutcome::Interrupted;
}

[[noreturn]] void run_fatal(const char* what, const std::string& path) {
  fatal_file(Before::ClearScreen, std::string("Error: ") + what + path + "'. _startmixlot()\n", pc::last_error());
}

// Reads over the block's bytes, so a short file leaves the rest as it was.
void read_head_and_sts(int h, const std::string& path) {
  uint8_t head[kHeadSize];
  head_write(cfg.head, head);
  if (pc::f_read(h, head, sizeof head) < 0) run_fatal("Reading _head info from file '", path);
  head_read(head, cfg.head);
  uint8_t sts[kStsSize];
  sts_write(cfg.sts, sts);
  if (!pc::f_seek(h, kHeadSize + kOptionsSize + kCustomSize) || pc::f_read(h, sts, sizeof sts) < 0)
    run_fatal("Reading _sts info from file '", path);
  sts_read(sts, cfg.sts);
  std::string why;
  if (!take_extension(h, why))
    fatal_text(Before::ClearScreen, "Error: Reading _extension info from file '" + path + "': " + why +
                                        ". _startmixlot()\n");
}

// Why the configuration just read cannot give the maps as it recorded
// them, as the restore checks it; empty when it can.
std::string recorded_misfit(int h) {
  const bool huge = is_huge(cfg.head.model);
  const WadMismatch m = wad_mismatch(defaultlist_count(), !huge);
  if (m.what != WadMismatch::kNone) return mismatch_text(m);
  if (!huge) return "";
  const long long length = pc::f_length(h);
  const uint64_t needed = huge_bytes_needed();
  if (length >= 0 && static_cast<uint64_t>(length) >= needed) return "";
  return "it holds " + std::to_string(length < 0 ? 0 : length) + " bytes, but its section table asks for " +
         std::to_string(needed);
}

// Where a randomizing run starts its maps from; the note says why not from
// the file when it was asked for and the file does not fit.
RunState::Start start_of_maps(const RunRequest& request) {
  if (request.restore || !request.from_original) return RunState::Start::AsItIs;
  const std::string why = recorded_misfit(runstate.config_handle);
  if (why.empty()) return is_huge(cfg.head.model) ? RunState::Start::SavedBlock : RunState::Start::DefaultList;
  add_note("The maps are randomized as they are, not as '" + request.config_path + "' recorded them: " + why);
  return RunState::Start::AsItIs;
}

// The maps of the run, one by one; the outcome, or Interrupted when a
// signal came between two maps.
RunOutcome run_maps(const RunRequest& request, InPlace& in_place, ConfigFile& file, RunResult& result) {
  const bool huge = is_huge(cfg.head.model);
  uint32_t floc = 0;
  // Only the maps the file covers: no map changes without a record to
  // restore it from.
  const int maps = run_map_count();
  if (wad.dehacked) add_note("The WAD holds a DEHACKED lump: its parts may mean something else there");
  if (maps_left_out() > 0) run_view().maps_left_out(wad.map_count, maps, maps_left_out());
  for (int i = 0; i < maps; ++i) {
    if (in_place.on && pc::held_end_signal() != 0) return interrupted(in_place, file, result.refusal);
    const WadEntry& entry = wad.things_sec[static_cast<size_t>(i)];
    std::string note;
    const char* alone = map_left_alone(i, request.restore, request.restore_mode, note);
    if (alone != nullptr) {
      leave_map(entry, alone, note);
      floc += sts_of(static_cast<uint32_t>(i)).recsize;
    } else if (request.restore) {
      cursts = sts_of(static_cast<uint32_t>(i));
      if (huge) {
        uint64_t loc = cfg.extended ? sections_at() + floc : uint32_t{static_cast<uint32_t>(kPrefixSize) + floc};
        log_printf("loc:%lX - recsize:%u - floc:0x%lX\n", static_cast<unsigned long>(loc), cursts.recsize,
                   static_cast<unsigned long>(floc));
        pc::f_seek(runstate.config_handle, loc);
      }
      restore_map(entry, cursts, request.restore_mode);
      floc += cursts.recsize;
    } else {
      // The map's saved block, placed as a restore places it.
      runstate.recorded_at = cfg.extended ? sections_at() + floc : uint32_t{static_cast<uint32_t>(kPrefixSize) + floc};
      mixlot(entry);
      floc += sts_of(static_cast<uint32_t>(i)).recsize;
    }
    run_view().map_done(i, maps, runstate.runstats);
    pc::run_pause_point();
  }
  if (in_place.on && pc::held_end_signal() != 0) return interrupted(in_place, file, result.refusal);
  return RunOutcome::Done;
}

RunResult run_whole(const RunRequest& request) {
  RunResult result;
  rng_seed(request.seed);
  runstate.seed = request.seed;
  runstate.episode = 1;
  runstate.mapnum = 1;
  runstate.runstats = {};
  runstate.fit_originals = 0;
  runstate.fit_unfitted_maps = 0;
  runstate.balance.clear();
  runstate.doom2 = doom2_wad();
  runstate.slot = 0;
  runstate.notes.clear();
  result.doom2 = runstate.doom2;

  // Maps handed to mixlot outside a run start as they are.
  struct StartOfRun {
    ~StartOfRun() { runstate.start = RunState::Start::AsItIs; }
  } start_of_run;
  ConfigFile file;
  file.file = pc::File::open(request.config_path, pc::OpenMode::Read);
  if (!file.file) run_fatal("Cannot Read file '", request.config_path);
  runstate.config_handle = file.file.get();
  read_head_and_sts(runstate.config_handle, request.config_path);
  // The maps the file covers are the ones the run, its undo file and its
  // notes take.
  set_map_cover(static_cast<int>(covered_maps()));
  runstate.changed.assign(static_cast<size_t>(run_map_count()), false);
  runstate.maps_taken_back = 0;
  runstate.start = start_of_maps(request);
  result.from_original = runstate.start != RunState::Start::AsItIs;

  build_ranlst();
  runstate.recbase = 0;

  if (!request.restore && ranlst_count() == 0) {
    // Every record would need a Part from the list; leave the WAD alone.
    run_view().refusal(kEmptyListStatus);
    file.close();
    run_view().finished();
    result.outcome = RunOutcome::EmptyList;
    return result;
  }

  InPlace in_place;
  if (wad.in_place) {
    pc::hold_end_signals();
    in_place.on = true;
    std::string status;
    if (!begin_run_in_place(request.restore ? kWorkRestore : kWorkRandomize, result.refusal, status)) {
      run_view().refusal(status);
      file.close();
      in_place.on = false;
      pc::release_end_signals();
      run_view().finished();
      result.outcome = RunOutcome::Refused;
      return result;
    }
  }
  pc::run_pause_point();

  result.outcome = run_maps(request, in_place, file, result);
  if (result.outcome == RunOutcome::Done) {
    if (in_place.on) {
      std::string why;
      // A failed sync undoes the run as the fatal error passes startmixlot.
      if (!finish_run_in_place(why))
        fatal_lines(Before::ClearScreen, "\r\nError: writing to the WAD file.\r\n", pc::last_error(), "\r\n");
      in_place.on = false;
      pc::release_end_signals();
    }
    file.close();
    if (request.from_original && !request.restore && !result.from_original) run_view().status(kNotFromOriginalStatus);
    if (runstate.fit_unfitted_maps > 0) {
      // What the status line said of each such map, once more at the end.
      char text[40];
      int n = std::snprintf(text, sizeof text, "No Fit Scan on %u map(s): geometry.   ", runstate.fit_unfitted_maps);
      run_view().status(std::string_view(text, static_cast<size_t>(n < 38 ? n : 38)));
    }
    run_view().finished();
  }
  result.stats = runstate.runstats;
  result.changed = runstate.changed;
  result.notes = runstate.notes;
  result.fit_originals = runstate.fit_originals;
  result.maps_taken_back = runstate.maps_taken_back;
  result.fit_unfitted_maps = runstate.fit_unfitted_maps;
  result.balance = runstate.balance;
  return result;
}

}  // namespace

RunView& run_view() { return *g_view; }
void set_run_view(RunView* view) { g_view = view != nullptr ? view : &g_null_view; }

RunResult startmixlot(const RunRequest& request) {
  ViewOfRun view(request.view);
  try {
    return run_whole(request);
  } catch (FatalError& e) {
    // A run in place is undone before the message, which says so; a signal
    // held meanwhile is dropped, as the fatal ending is the program's end.
    e.message += undo_at_fatal();
    pc::release_end_signals(false);
    throw;
  }
}

}  // namespace mix
